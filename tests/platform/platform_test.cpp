// The platform layer under the windows: the event guard, controls, the application
// object's boxes and dialogs, string lists, the settings store.
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/core/string_list.h"
#include "platform/media_strip.h"
#include "platform/registry.h"
#include "platform/sysutils.h"
#include "tests/support/settings_file.h"
#include "tests/support/wave_builder.h"

#include <QFocusEvent>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace trimora {
namespace {

using test::TempDir;

// Holds one call of the application's OnException event: the sender it was given and the
// exception's message text. Tests can then check who raised an error as well as what it said.
struct Caught {
    TObject* sender;
    std::string message;
};

// Each test gets a fresh TApplication and one form created through it. The application's error
// event and message answerer are rewired to record into caught and boxes, so no window or box is
// ever shown.
class PlatformTest : public ::testing::Test {
  protected:
    PlatformTest() {
        application.SetTitle("Trimora");
        // While this handler is installed, errors from event handlers land in caught. A test that
        // clears OnException reaches the default error box instead, which then shows up in boxes.
        application.OnException = [this](TObject* Sender, const Exception& E) {
            caught.push_back({Sender, E.Message()});
        };
        // Answers every box without user input: YesNo boxes get No and every other kind gets Ok,
        // so a test can predict what MessageBox returns.
        application.MessageAnswerer = [this](const MessageRequest& request) {
            boxes.push_back(request);
            return request.buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
        };
        // CreateForm fills form through its reference parameter. The last test shows that the
        // application writes nullptr back into such a reference when it is destroyed.
        application.CreateForm(form);
    }

    TApplication application;
    TForm* form = nullptr;
    std::vector<Caught> caught;
    std::vector<MessageRequest> boxes;
};

TEST_F(PlatformTest, HandlerExceptionsEndInTheApplicationsEventNotInQt) {
    struct Case {
        std::function<void()> thrower;
        const char* message; // nullptr: nothing reaches the event
    };
    // The first three cases cover a platform Exception, its EConvertError subclass and a
    // std::exception from outside the platform; all three messages arrive unchanged. The int
    // cannot carry a message, so nothing reaches the event, and the test still goes on, which
    // shows the throw does not escape the click.
    const Case cases[] = {
        {[] { throw Exception("Abc"); }, "Abc"},
        {[] { throw EConvertError("'x' is not a valid integer value"); },
         "'x' is not a valid integer value"},
        {[] { throw std::runtime_error("from the library"); }, "from the library"},
        {[] { throw 42; }, nullptr},
    };
    // The button is created under form and never deleted here.
    auto* button = new TButton(form, "Button1");
    for (const Case& c : cases) {
        caught.clear();
        // Capturing c by reference is sound because c refers into cases, which outlives every
        // click made in this loop.
        button->OnClick = [&c](TObject*) { c.thrower(); };
        QTest::mouseClick(button, Qt::LeftButton);
        if (c.message) {
            ASSERT_EQ(caught.size(), 1u);
            EXPECT_EQ(caught[0].message, c.message);
            // Caught stores the base pointer, so the button is compared as a TObject*.
            EXPECT_EQ(caught[0].sender, static_cast<TObject*>(button));
        } else {
            EXPECT_TRUE(caught.empty());
        }
    }
}

// With no OnException installed, HandleException shows an error box through MessageAnswerer,
// captioned with the application title.
TEST_F(PlatformTest, WithoutAHandlerTheDefaultBoxShowsTheMessage) {
    application.OnException = nullptr;
    // Only "Abc" gains a trailing period; texts that already end in '.' or ')' are shown as given.
    const std::pair<const char*, const char*> cases[] = {
        {"Abc", "Abc."},
        {"Done.", "Done."},
        {"List index out of bounds (2)", "List index out of bounds (2)"},
    };
    for (const auto& [message, shown] : cases) {
        boxes.clear();
        // A null sender is accepted.
        application.HandleException(nullptr, Exception(message));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, shown);
        EXPECT_EQ(boxes[0].caption, "Trimora");
        EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
        EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
    }
}

// In the expected list the two TLabels come first (B, D), then A, C and E. Within each group the
// order is the order of creation, and F is missing because it was deleted.
TEST_F(PlatformTest, ControlsListWindowlessFirstThenWindowedEachInCreationOrder) {
    new TEdit(form, "A");
    new TLabel(form, "B");
    new TMediaPlayer(form, "C");
    new TLabel(form, "D");
    new TCheckBox(form, "E");
    auto* doomed = new TPanel(form, "F");
    delete doomed; // a control that goes away leaves the list
    std::vector<std::string> seen;
    for (TControl* control : form->Controls())
        seen.push_back(control->Name() + ":" + control->ClassName());
    EXPECT_EQ(seen, (std::vector<std::string>{"B:TLabel", "D:TLabel", "A:TEdit", "C:TMediaPlayer",
                                              "E:TCheckBox"}));
    // Looking up the deleted panel, here by its name in lower case, yields nullptr.
    EXPECT_EQ(form->FindControl("f"), nullptr);
}

// Trace: the first SetState clicks with cbChecked. The repeated SetState adds nothing. The mouse
// click toggles to cbUnchecked, and SetChecked(true) clicks again with cbChecked, giving three
// calls.
TEST_F(PlatformTest, ACheckBoxClicksForTheUserAndForCodeThatChangesItsState) {
    auto* box = new TCheckBox(form, "Box");
    std::vector<TCheckBoxState> clicks;
    box->OnClick = [&](TObject*) { clicks.push_back(box->State()); };
    box->SetState(cbChecked);
    box->SetState(cbChecked); // no change, no click
    // The point sits near the left edge at half the box's height, inside the control.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    box->SetChecked(true);
    EXPECT_EQ(clicks, (std::vector<TCheckBoxState>{cbChecked, cbUnchecked, cbChecked}));

    // From code the handler's error goes to the code that set the state.
    box->OnClick = [](TObject*) { throw Exception("from the handler"); };
    // Unlike a user's click, a state change made from code lets the handler's exception reach the
    // caller. The error therefore never passes through OnException, which is why caught stays
    // empty.
    EXPECT_THROW(box->SetState(cbUnchecked), Exception);
    EXPECT_TRUE(caught.empty());
}

// Modified becomes true only through typed keys, and SetText resets it to false. OnExit fires only
// when focus leaves for a reason that means another control took it.
TEST_F(PlatformTest, AnEditIsModifiedByTypingOnlyAndLeftOnlyForAnotherControl) {
    auto* edit = new TEdit(form, "Edit");
    int exits = 0;
    edit->OnExit = [&](TObject*) { ++exits; };
    edit->SetText("set by the program");
    EXPECT_FALSE(edit->Modified());
    QTest::keyClicks(edit, "x");
    EXPECT_TRUE(edit->Modified());
    edit->SetText("again");
    EXPECT_FALSE(edit->Modified());

    // Tab and mouse moves count as leaving the edit. Activating another window or opening a popup
    // does not, so each of those yields zero exits.
    const std::pair<Qt::FocusReason, int> cases[] = {{Qt::TabFocusReason, 1},
                                                     {Qt::MouseFocusReason, 1},
                                                     {Qt::ActiveWindowFocusReason, 0},
                                                     {Qt::PopupFocusReason, 0}};
    for (const auto& [reason, expected] : cases) {
        exits = 0;
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(edit, &out);
        // The reason is streamed into the failure message so a mismatch names the case.
        EXPECT_EQ(exits, expected) << reason;
    }

    // A window on its way out runs no more handlers, whatever Qt still sends it.
    form->BeginDestroy();
    exits = 0;
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
    EXPECT_EQ(exits, 0);
}

// OnChange fires for a position set from code. SetMax(100) comes first so that 40 is inside the
// range, and it adds no entry of its own, so only 40 is recorded.
TEST_F(PlatformTest, ATrackBarReportsMovesFromCodeToo) {
    auto* bar = new TTrackBar(form, "Bar");
    std::vector<int> changes;
    bar->OnChange = [&](TObject*) { changes.push_back(bar->Position()); };
    bar->SetMax(100);
    bar->SetPosition(40);
    EXPECT_EQ(changes, std::vector<int>{40});
}

TEST_F(PlatformTest, ThePlayerStripsButtonsActOnItsPlayer) {
    auto* strip = new TMediaPlayer(form, "MediaPlayer1");
    int notified = 0;
    strip->OnNotify = [&](TObject*) { ++notified; };
    // The strip is given a size before its buttons are looked up.
    strip->resize(85, 20);
    const QList<QToolButton*> buttons = strip->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 3);
    // Nothing is open: each command is refused, and the refusal is a handler's error.
    for (QToolButton* button : buttons)
        QTest::mouseClick(button, Qt::LeftButton);
    // Each of the three clicks adds exactly one error to caught, all with the same text. No click
    // fires OnNotify, and the player stays closed.
    ASSERT_EQ(caught.size(), 3u);
    for (const Caught& c : caught)
        EXPECT_EQ(c.message, "No MCI device open");
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(strip->Player().IsOpen());
}

// MessageBox returns whatever the answerer returns: a YesNo box comes back No.
TEST_F(PlatformTest, BoxesAndDialogsAreAnsweredByTheInstalledAnswerers) {
    EXPECT_EQ(application.MessageBox("out.wav already exists", "Warning", MsgButtons::YesNo),
              MsgResult::No);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Warning");

    std::vector<FileDialogRequest> asked;
    // The answerer records the request before changing it, so asked keeps the dialog's own values.
    // It then supplies a file name and accepts only Open requests, so the save dialog is refused.
    application.FileDialogAnswerer = [&](FileDialogRequest& request) {
        asked.push_back(request);
        request.file_name = "/music/chosen.wav";
        return request.kind == FileDialogRequest::Kind::Open;
    };
    TOpenDialog open("OpenDialog1");
    open.InitialDir = "/music";
    open.FileName = "take.wav";
    open.Filter = "wav (*.wav)";
    open.DefaultExt = "wav";
    EXPECT_TRUE(open.Execute());
    // An accepted dialog copies the answer's file_name back into FileName.
    EXPECT_EQ(open.FileName, "/music/chosen.wav");
    TSaveDialog save("SaveDialog1");
    save.FileName = "kept";
    EXPECT_FALSE(save.Execute());
    EXPECT_EQ(save.FileName, "kept"); // a cancelled dialog changes nothing
    ASSERT_EQ(asked.size(), 2u);
    // The request carried InitialDir, FileName, Filter and DefaultExt exactly as they were set
    // before Execute.
    EXPECT_EQ(asked[0].initial_dir, "/music");
    EXPECT_EQ(asked[0].file_name, "take.wav");
    EXPECT_EQ(asked[0].filter, "wav (*.wav)");
    EXPECT_EQ(asked[0].default_ext, "wav");
    EXPECT_EQ(asked[1].kind, FileDialogRequest::Kind::Save);
}

// second is declared outside the block so that it outlives inner. When inner is destroyed it
// writes nullptr into that variable, so the variable passed to CreateForm must live at least as
// long as the application. The first form created becomes MainForm.
TEST_F(PlatformTest, FormsBelongToTheApplicationAndTheirReferencesAreClearedWithIt) {
    TForm* second = nullptr;
    {
        auto inner = std::make_unique<TApplication>();
        inner->CreateForm(second);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(inner->MainForm(), second);
    }
    EXPECT_EQ(second, nullptr);
}

// ---- String lists ----

TEST(StringList, ReadsEveryLineEndAndStopsAtAZeroByte) {
    // CRLF counts as one line end, and a lone CR or LF each count as one. A final line end adds no
    // empty line, and reading stops at a zero byte. That case is built with an explicit length of
    // 7, because a plain literal would already end at the zero byte.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}}, // LF then CR: two ends, an empty line between
        {"\r\n\r\n", {"", ""}},
        {std::string("a\nb\0c\nd", 7), {"a", "b"}},
        {"x;y;\xe9t\xe9\n", {"x;y;\xe9t\xe9"}}, // bytes pass unchanged
    };
    for (const auto& [text, lines] : cases) {
        TStringList list;
        list.SetText(text);
        std::vector<std::string> got;
        for (int i = 0; i < list.Count(); ++i)
            got.push_back(list.Strings(i));
        EXPECT_EQ(got, lines) << text;
    }
}

// Every line, including the empty one and the last, is written with CRLF. Loading the file gives
// back the same Text.
TEST(StringList, FilesAreWrittenWithCrLfAndReadBack) {
    TempDir dir;
    TStringList list;
    list.Add("one");
    list.Add("");
    list.Add("three");
    list.SaveToFile(dir / "x.lng");
    EXPECT_EQ(test::read_file(dir / "x.lng"), test::text_bytes("one\r\n\r\nthree\r\n"));
    TStringList back;
    back.LoadFromFile(dir / "x.lng");
    EXPECT_EQ(back.Text(), list.Text());
}

// The lambda returns "no error" when nothing is thrown, so a call that fails to throw shows up as
// a mismatched message. Both Count (1) and a negative index are out of bounds, and the index
// appears in the text.
TEST(StringList, FailuresCarryThePlatformsMessages) {
    TempDir dir;
    TStringList list;
    list.Add("only");
    auto message = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    const std::string missing = dir / "missing.lng";
    const std::string in_a_missing_folder = dir / "no/such/folder.lng";
    EXPECT_EQ(message([&] { list.LoadFromFile(missing); }), "Cannot open file " + missing);
    EXPECT_EQ(message([&] { list.SaveToFile(in_a_missing_folder); }),
              "Cannot create file " + in_a_missing_folder);
    EXPECT_EQ(message([&] { list.Strings(1); }), "List index out of bounds (1)");
    EXPECT_EQ(message([&] { list.Strings(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(list.Count(), 1); // a failed load leaves the list as it was
}

// Only a regular file counts: the existing directory and a missing path both give false.
TEST(FileExists, OnlyFilesCount) {
    TempDir dir;
    test::write_file(dir.path() / "f.wav", {1});
    EXPECT_TRUE(FileExists(dir / "f.wav"));
    EXPECT_FALSE(FileExists(dir.path().string()));
    EXPECT_FALSE(FileExists(dir / "none.wav"));
}

// An '&' before a character is dropped, "&&" becomes one '&', and a lone '&' at the end is kept.
TEST(StripAccelerator, ResolvesTheMarks) {
    EXPECT_EQ(StripAccelerator("&Go"), "Go");
    EXPECT_EQ(StripAccelerator("Aut&o play"), "Auto play");
    EXPECT_EQ(StripAccelerator("R&&B"), "R&B");
    EXPECT_EQ(StripAccelerator("end&"), "end&");
}

// ---- The settings store ----

class RegistryTest : public ::testing::Test {
  protected:
    // Removing the settings file first means every test starts with no stored values.
    void SetUp() override { test::RemoveSettings(); }
    const std::string path = test::SettingsFile();
};

// Key paths match regardless of case, as the second OpenKey shows. Values containing '/', ',' and
// ';' come back unchanged. A key for another program is refused even when creation is allowed.
TEST_F(RegistryTest, TextValuesRoundTripInTheUsersConfigFile) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("software\\Veltrane\\Trimora", true));
    EXPECT_EQ(registry.ReadString("Entree"), ""); // missing reads as empty
    EXPECT_FALSE(FileExists(path));               // opening creates nothing on disk
    registry.WriteString("Entree", "/music/a, b;c.wav");
    registry.WriteString("Loop", "1");
    registry.CloseKey();

    TRegistry again;
    ASSERT_TRUE(again.OpenKey("Software\\VELTRANE\\Trimora", false));
    EXPECT_EQ(again.ReadString("Entree"), "/music/a, b;c.wav");
    EXPECT_EQ(again.ReadString("Loop"), "1");
    // By the time the second object reads, the writes have reached the file.
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(again.OpenKey("software\\Other\\Program", true));
}

TEST_F(RegistryTest, AValueThatIsNotTextIsAReadError) {
    {
        // The inner scope destroys this QSettings, which writes its value out before the registry
        // reads it. ReadString finding "Debug" and throwing, rather than returning an empty
        // string, shows it is the same store.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Trimora");
        settings.setValue("Debug", QStringList{"1", "2"});
    }
    TRegistry registry;
    registry.OpenKey("software\\Veltrane\\Trimora", true);
    // A stored string list is not text, so reading it throws ERegistryException instead of
    // returning something.
    EXPECT_THROW(registry.ReadString("Debug"), ERegistryException);
}

} // namespace
} // namespace trimora
