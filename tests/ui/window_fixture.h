#pragma once
// A fresh main window per test, built the way the program builds it, with the boxes and
// file dialogs answered from the test and nothing left over from other tests: no
// settings, no language file, no debug log.
#include "engine/cut.h"
#include "platform/application.h"
#include "platform/core/executable_path.h"
#include "tests/support/settings_file.h"
#include "text/text_conversions.h"
#include "ui/main/form1.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace trimora::test {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class WindowTest : public ::testing::Test {
  protected:
    WindowTest() {
        std::filesystem::remove_all(LanguageFilePath());
        std::filesystem::remove(ExeDirectory() + "trimora.dbg");
        std::filesystem::remove(SettingsFile());
    }

    ~WindowTest() override {
        application.reset();
        // Qt hands some of a window's parts to the event loop to delete; run that here,
        // or they would outlive the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (DebugLog) {
            std::fclose(DebugLog);
            DebugLog = nullptr;
        }
        std::filesystem::remove_all(LanguageFilePath());
        std::filesystem::remove(ExeDirectory() + "trimora.dbg");
    }

  public:
    static std::string LanguageFilePath() { return ExeDirectory() + "Form1.lng"; }

  protected:
    void Build() {
        application = std::make_unique<TApplication>();
        application->MessageAnswerer = [this](const MessageRequest& request) {
            boxes.push_back(request);
            return request.buttons == MsgButtons::YesNo ? answer : MsgResult::Ok;
        };
        application->FileDialogAnswerer = [this](FileDialogRequest& request) {
            dialogs.push_back(request);
            if (chosen_file.empty()) return false;
            request.file_name = chosen_file;
            return true;
        };
        application->CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
        // The 200 ms clock would tick whenever a test lets events run (a status text, a
        // cut's progress), more often the slower the machine: the tests that are about
        // the tick drive it themselves.
        Form1->Timer1->SetEnabled(false);
    }

    // Typing into a field, then moving on to another control.
    static void Type(TEdit* edit, const char* text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    static void Leave(TEdit* edit) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit, &out);
    }
    static void Click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
    }

    std::unique_ptr<TApplication> application;
    std::vector<MessageRequest> boxes;
    std::vector<FileDialogRequest> dialogs;
    MsgResult answer = MsgResult::Yes;
    std::string chosen_file; // empty: the dialog is cancelled
};

} // namespace trimora::test
