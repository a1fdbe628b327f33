// trimora_window_soak: many cuts in a row from the main window, driven offscreen as a
// user would drive it (fields typed, Go pressed, now and then a reload of the player),
// watching open files and resident memory.
//   trimora_window_soak [--cuts N] [--seed S] [--margin-kb K]
// Fails when open files grew, or resident memory grew by more than the margin, between
// cut 100 (or a fifth of the run, when shorter) and the last one.
#include "engine/cut.h"
#include "platform/application.h"
#include "platform/event_guard.h"
#include "tests/soak/usage.h"
#include "tests/support/wave_builder.h"
#include "ui/main/form1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace trimora;
using namespace trimora::test;

int main(int argc, char** argv) {
    long cuts = 1000, seed = 1, margin_kb = 4096;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const long value = std::atol(argv[i + 1]);
        if (arg == "--cuts")
            cuts = value;
        else if (arg == "--seed")
            seed = value;
        else if (arg == "--margin-kb")
            margin_kb = value;
    }
    TempDir dir;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);

    const std::vector<std::pair<std::string, std::int32_t>> inputs = {
        {dir / "stereo.wav", 5000}, {dir / "mono.wav", 3000}, {dir / "missing.wav", 1000}};
    write_file(inputs[0].first, wave16(220500, 2, 44100));
    write_file(inputs[1].first, wave16(66150, 1, 22050));

    // The engine names every file it cannot open on standard error: not wanted here.
    std::fflush(stderr);
    if (!std::freopen("/dev/null", "w", stderr)) return 1;
    QApplication qt(argc, argv);
    int status = 0;
    {
        TApplication application;
        application.MessageAnswerer = [](const MessageRequest& r) {
            return r.buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
        };
        application.CreateForm(Form1);
        Form1->Timer1->SetEnabled(false);
        std::mt19937 random(static_cast<unsigned>(seed));
        const long checkpoint = std::min<long>(100, std::max<long>(1, cuts / 5));
        Usage start = measure(), baseline;
        print_usage("start", start);
        long done = 0, canceled = 0;
        for (long i = 1; i <= cuts; ++i) {
            if (i % 25 == 1) {
                // Now and then the player opens a file anew (and keeps it open: the one
                // descriptor it holds is there at the checkpoint already).
                Form1->Fich->SetText(inputs[0].first);
                RunGuarded(Form1->Reload, [] { Form1->ReloadClick(Form1->Reload); });
            }
            const auto& [input, length] = inputs[random() % inputs.size()];
            const std::int32_t a = static_cast<std::int32_t>(random() % (length + 500));
            const std::int32_t b = static_cast<std::int32_t>(random() % (length + 500));
            Form1->Fich->SetText(input);
            Form1->FichSor->SetText(dir / ("out" + std::to_string(i % 3) + ".wav"));
            Form1->Debut->SetText(std::to_string(std::min(a, b)));
            Form1->Fin->SetText(
                std::to_string(random() % 10 ? std::max(a, b) : std::min(a, b) - 1));
            Form1->Normalise->SetState(random() % 2 ? cbChecked : cbUnchecked);
            Form1->EdtCoeff->SetText(random() % 2 ? "0.7" : "1.3");
            RunGuarded(Form1->Go, [] { Form1->GoClick(Form1->Go); });
            const std::string outcome = Form1->Memo1->Text();
            if (outcome == "Done")
                ++done;
            else if (outcome == "Canceled")
                ++canceled;
            else {
                std::printf("cut %ld ended with \"%s\"\n", i, outcome.c_str());
                status = 1;
            }
            if (i == checkpoint) baseline = measure();
        }
        const Usage end = measure();
        std::printf("%ld cuts: %ld done, %ld canceled\n", cuts, done, canceled);
        print_usage("checkpoint", baseline);
        print_usage("end", end);
        if (end.descriptors > baseline.descriptors) {
            std::printf("open files grew\n");
            status = 1;
        }
#if !defined(__SANITIZE_ADDRESS__)
        if (end.rss_kb - baseline.rss_kb > margin_kb) {
            std::printf("resident memory grew\n");
            status = 1;
        }
#endif
    }
    return status;
}
