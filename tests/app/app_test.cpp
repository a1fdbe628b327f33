// The program's start (the windows in their order, the error box when the start fails),
// the splash screen's schedule and the about box with its licence text.
#include "app/about_form.h"
#include "app/splash_form.h"
#include "app/startup.h"
#include "engine/host.h"
#include "platform/application.h"
#include "platform/core/executable_path.h"
#include "platform/core/version.h"
#include "tests/support/settings_file.h"
#include "text/text_conversions.h"
#include "ui/graph/graph_window.h"
#include "ui/main/form1.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace trimora {
namespace {

std::string LanguageFile() {
    return ExeDirectory() + "Form1.lng";
}
std::string LicenceFile() {
    return LicenceFileFor(ExecutablePath());
}
void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A clean slate per test: no settings, language file, debug log or licence file, and an
// application object whose message boxes are answered from here.
class AppTest : public ::testing::Test {
  protected:
    AppTest() {
        RemoveFiles();
        application = std::make_unique<TApplication>();
        application->MessageAnswerer = [this](const MessageRequest& request) {
            boxes.push_back(request);
            return request.buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
        };
    }
    ~AppTest() override {
        application.reset();
        CreateAboutForm = nullptr;
        if (DebugLog) {
            std::fclose(DebugLog);
            DebugLog = nullptr;
        }
        RemoveFiles();
    }
    static void RemoveFiles() {
        std::filesystem::remove_all(LanguageFile());
        std::filesystem::remove(ExeDirectory() + "trimora.dbg");
        std::filesystem::remove(test::SettingsFile());
        std::filesystem::remove(LicenceFile());
    }

    // The main window as the start builds it, with its clock stopped so that the test
    // decides when it ticks, and nothing to load on the first tick.
    void BuildMainWindow() {
        application->CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
        Form1->Timer1->SetEnabled(false);
        Form1->FReloadPending = 0;
    }

    // Where a window of this size goes in the middle of the primary screen. The windows
    // are placed before they are first shown, when their size is still their outer size.
    static QPoint CentreFor(const QWidget& window) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return {(screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2};
    }

    std::unique_ptr<TApplication> application;
    std::vector<MessageRequest> boxes;
};

// ---- The start ----

struct StartCase {
    const char* name;
    const char* settings;      // the settings file, or nullptr for none
    const char* language_file; // Form1.lng, or nullptr for none
    const char* error;         // the error box's text, or nullptr when the start succeeds
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class Start : public AppTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(Start, BuildsTheWindowsInOrderOrShowsWhyItStopped) {
    const StartCase& c = GetParam();
    if (c.settings) test::StoreSettings(c.settings);
    if (c.language_file) WriteFile(LanguageFile(), c.language_file);

    // What the windows looked like when the splash first appeared, and once the loop ran.
    struct Seen {
        bool main_built = false, main_visible = true, graph_built = true;
    };
    std::optional<Seen> at_splash;
    struct Filter : QObject {
        std::optional<Seen>* seen;
        bool eventFilter(QObject* target, QEvent* event) override {
            if (event->type() == QEvent::Show && dynamic_cast<TSplashForm*>(target) && !*seen)
                *seen = Seen{Form1 != nullptr, Form1 && Form1->isVisible(), FGraph != nullptr};
            return false;
        }
    } filter;
    filter.seen = &at_splash;
    qApp->installEventFilter(&filter);

    // A look at the windows from inside the message loop, which then ends it. Status texts
    // let events run during the start as well, so the probe waits for the loop itself.
    bool loop_ran = false;
    bool splash_on_top = false, graph_hidden = false, main_is_form1 = false, about_built = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (QThread::currentThread()->loopLevel() == 0) return;
        probe.stop();
        loop_ran = true;
        splash_on_top = SplashForm && SplashForm->isVisible() &&
                        (SplashForm->windowFlags() & Qt::WindowStaysOnTopHint);
        graph_hidden = FGraph && !FGraph->isVisible();
        main_is_form1 = Form1 && Form1->isVisible() && application->MainForm() == Form1;
        // The start has told the About button how to build the box.
        Form1->About->click();
        about_built = FAbout && FAbout->isVisible();
        Application->Terminate();
    });
    probe.start(0);

    // The main window's constructor leaves its engine host installed when it fails half-way;
    // put the one from before back so no later test reaches a destroyed host.
    EngineHost* const host_before = set_engine_host(nullptr);
    set_engine_host(host_before);
    EXPECT_EQ(StartApplication(*application), 0);
    set_engine_host(host_before);
    qApp->removeEventFilter(&filter);

    EXPECT_EQ(application->Title(), "Trimora");
    if (c.error) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.error);
        EXPECT_EQ(boxes[0].caption, "Trimora");
        EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
        EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
        EXPECT_FALSE(loop_ran);
        EXPECT_FALSE(at_splash.has_value());
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(SplashForm, nullptr);
        EXPECT_EQ(FGraph, nullptr);
        return;
    }
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(at_splash.has_value());
    EXPECT_TRUE(at_splash->main_built);
    EXPECT_FALSE(at_splash->main_visible);
    EXPECT_FALSE(at_splash->graph_built);
    EXPECT_TRUE(loop_ran);
    EXPECT_TRUE(main_is_form1);
    EXPECT_TRUE(splash_on_top);
    EXPECT_TRUE(graph_hidden);
    EXPECT_TRUE(about_built);

    // Every window goes with the application, and no reference outlives its window.
    application.reset();
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(SplashForm, nullptr);
    EXPECT_EQ(FGraph, nullptr);
    EXPECT_EQ(FAbout, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    App, Start,
    ::testing::Values(StartCase{"Plain", nullptr, nullptr, nullptr},
                      // A line cut short by hand is skipped: the program still starts.
                      StartCase{"MalformedLanguageFile", nullptr, "Go;TBitBtn\r\n", nullptr},
                      // The main window's constructor fails reading it; its message ends in a
                      // quote, so no full stop is added.
                      StartCase{"SettingOfTheWrongKind", "[General]\nEntree=a, b\n", nullptr,
                                "Invalid data type for 'Entree'"}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

TEST(StartErrorBox, AddsAFullStopAfterALastCharacterAboveIt) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Cannot open file x", "Cannot open file x."},
        {"List index out of bounds (2)", "List index out of bounds (2)"},
        {"Already a sentence.", "Already a sentence."},
        {"Ends in a slash/", "Ends in a slash/."}, // '/' comes right after '.'
        {"Ends in a dash-", "Ends in a dash-"},    // '-' comes right before it
        {"", ""},
    };
    TApplication application;
    application.SetTitle("Trimora");
    std::vector<MessageRequest> boxes;
    application.MessageAnswerer = [&](const MessageRequest& request) {
        boxes.push_back(request);
        return MsgResult::Ok;
    };
    for (const Case& c : cases)
        application.ShowException(Exception(c.message));
    ASSERT_EQ(boxes.size(), std::size(cases));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, cases[i].shown) << cases[i].message;
        EXPECT_EQ(boxes[i].caption, "Trimora");
    }
}

// ---- The splash screen ----

TEST_F(AppTest, TheSplashIsCentredOnTopAndGoesOnTheEleventhTick) {
    BuildMainWindow();
    CreateSplashForm(*application);
    ASSERT_NE(SplashForm, nullptr);
    auto* splash = dynamic_cast<TSplashForm*>(SplashForm);
    ASSERT_NE(splash, nullptr);

    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(419, 287));
    EXPECT_EQ(splash->pos(), CentreFor(*splash));
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash->Image1->geometry(), splash->rect());
    EXPECT_EQ(splash->Image1->Picture().size(), QSize(400, 250));

    QPointer<QWidget> alive(splash);
    ASSERT_EQ(Form1->Timer1->Interval(), 200);
    for (int tick = 1; tick <= 10; ++tick) {
        splash->hide(); // so that each tick has to show it again
        Form1->zboot(Form1->Timer1);
        ASSERT_EQ(SplashForm, splash) << "tick " << tick;
        EXPECT_TRUE(splash->isVisible()) << "tick " << tick;
    }
    Form1->zboot(Form1->Timer1);
    EXPECT_EQ(SplashForm, nullptr);
    EXPECT_TRUE(alive.isNull());
    Form1->zboot(Form1->Timer1); // later ticks find nothing to do
    EXPECT_EQ(SplashForm, nullptr);
}

// ---- The about box ----

class AboutBox : public AppTest {
  protected:
    void SetUp() override {
        BuildMainWindow();
        CreateAboutForm = CreateFAbout;
    }
    static void PressAbout() { Form1->About->click(); }
    static std::vector<std::string> MemoLines() {
        std::vector<std::string> lines;
        for (QTextBlock block = dynamic_cast<TFAbout*>(FAbout)->Licence->document()->begin();
             block.isValid(); block = block.next())
            lines.push_back(block.text().toStdString());
        return lines;
    }
};

TEST_F(AboutBox, ShowsItsPicturesAndVersionCentred) {
    PressAbout();
    auto* about = dynamic_cast<TFAbout*>(FAbout);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->Caption(), "About Trimora");
    EXPECT_EQ(about->size(), QSize(377, 304));
    EXPECT_EQ(about->pos(), CentreFor(*about));
    EXPECT_EQ(about->Image1->Picture().size(), QSize(293, 26));
    EXPECT_EQ(about->Image2->Picture().size(), QSize(343, 54));
    EXPECT_EQ(about->Image3->Picture().size(), QSize(169, 20));
    EXPECT_EQ(about->StaticText1->Caption(), std::string("Ver ") + kVersion);
    EXPECT_EQ(about->GroupBox1->Caption(), "License Agreement");
    EXPECT_FALSE(about->windowIcon().isNull());
}

struct LicenceCase {
    const char* name;
    std::optional<std::string> file; // nullopt: no licence file
    std::vector<std::string> lines;  // the memo's lines
};

void PrintTo(const LicenceCase& c, std::ostream* out) {
    *out << c.name;
}

class LicenceText : public AboutBox, public ::testing::WithParamInterface<LicenceCase> {};

TEST_P(LicenceText, FillsTheMemoWithEveryLineEnded) {
    const LicenceCase& c = GetParam();
    if (c.file) WriteFile(LicenceFile(), *c.file);
    PressAbout();
    ASSERT_NE(FAbout, nullptr);
    EXPECT_TRUE(FAbout->isVisible());
    EXPECT_EQ(MemoLines(), c.lines);
    EXPECT_EQ(Form1->Memo1->Text(), c.file ? "Ready" : "Cannot open file " + LicenceFile());
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    App, LicenceText,
    ::testing::Values(LicenceCase{"TwoLinesGiveAnEmptyThird",
                                  "MIT License\r\nCopyright\r\n",
                                  {"MIT License", "Copyright", ""}},
                      LicenceCase{"AnyLineEndAndAnUnendedLastLine",
                                  "one\ntwo\rthree",
                                  {"one", "two", "three", ""}},
                      LicenceCase{"EmptyFile", "", {""}},
                      LicenceCase{"MissingFileKeepsTheDesignedText", std::nullopt, {"Licence"}}),
    [](const ::testing::TestParamInfo<LicenceCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(AboutBox, ASecondPressShowsTheSameBoxWithoutReadingAgain) {
    PressAbout();
    TForm* const first = FAbout;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Form1->Memo1->Text(), "Cannot open file " + LicenceFile());

    dynamic_cast<TFAbout*>(first)->BitBtn1->click();
    EXPECT_FALSE(first->isVisible());
    Form1->ShowStatus("Ready");
    WriteFile(LicenceFile(), "arrived too late\r\n");

    PressAbout();
    EXPECT_EQ(FAbout, first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(MemoLines(), std::vector<std::string>{"Licence"});
    EXPECT_EQ(Form1->Memo1->Text(), "Ready");
}

TEST_F(AboutBox, EnterAndEscapePressOkWhereverTheFocusIs) {
    WriteFile(LicenceFile(), "text\r\n");
    PressAbout();
    auto* about = dynamic_cast<TFAbout*>(FAbout);
    ASSERT_NE(about, nullptr);
    for (QWidget* focus :
         {static_cast<QWidget*>(about->BitBtn1), static_cast<QWidget*>(about->Licence)}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            PressAbout();
            ASSERT_TRUE(about->isVisible());
            QTest::keyClick(focus, key);
            EXPECT_FALSE(about->isVisible()) << focus->metaObject()->className() << " key " << key;
        }
    }
    // A key with a modifier is not the dialog key.
    PressAbout();
    QTest::keyClick(about->BitBtn1, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(about->isVisible());
}

TEST(LicenceFileFor, ReplacesAThreeLetterExtensionOrAppends) {
    struct Case {
        const char* executable;
        const char* licence;
    };
    const Case cases[] = {
        {"/usr/lib/trimora/trimora", "/usr/lib/trimora/trimora.LIC"},
        {"/opt/x/trimora.exe", "/opt/x/trimora.LIC"},
        {"/opt/x/trimora.bin", "/opt/x/trimora.LIC"},
        {"/opt/v1.2.3/trimora", "/opt/v1.2.3/trimora.LIC"}, // a dot in a folder is no extension
        {"/opt/x/trimora-2.0", "/opt/x/trimora-2.0.LIC"},
        {"/opt/x/trimora.x86_64", "/opt/x/trimora.x86_64.LIC"},
        {"/opt/x/.abc", "/opt/x/.abc.LIC"}, // a hidden name, not an extension
    };
    for (const Case& c : cases)
        EXPECT_EQ(LicenceFileFor(c.executable), c.licence) << c.executable;
}

} // namespace
} // namespace trimora

namespace trimora {
namespace {

// What a file manager's "Open with" passes (Exec=trimora %f), and what a shell user types.
TEST(InputFileArgument, TakesTheFirstArgumentThatIsNoOptionMadeAbsolute) {
    const std::string here = QDir::currentPath().toStdString();
    struct Case {
        QStringList arguments;
        std::string expected;
    } cases[] = {
        {{"trimora"}, ""},
        {{"trimora", "/music/take 1.wav"}, "/music/take 1.wav"},
        {{"trimora", "take.wav"}, here + "/take.wav"},
        {{"trimora", "--debug", "", "sub/take.wav", "other.wav"}, here + "/sub/take.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(InputFileArgument(c.arguments), c.expected);
    }
}

} // namespace
} // namespace trimora
