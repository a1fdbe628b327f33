// The main window's Loudness box: a setting that never goes with Normalise; Go measures
// the section, then cuts it at the gain that reaches the target (or the peak ceiling),
// and a Stop while measuring writes nothing.
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/loudness.h"
#include "engine/metadata.h"
#include "engine/wave_file.h"
#include "tests/support/wave_builder.h"
#include "tests/ui/window_fixture.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <cmath>

namespace trimora::test {
namespace {

// Stereo 16-bit at 48 kHz: a 1 kHz sine at a level in dBFS (which BS.1770 measures at the
// same number of LUFS), or silence; with chunks of its own before the data.
Bytes sine_wave(double dbfs, double seconds, const std::vector<Bytes>& chunks = {}) {
    const auto frames = static_cast<std::uint32_t>(seconds * 48000);
    const double amplitude = std::isinf(dbfs) ? 0.0 : 32767.0 * std::pow(10.0, dbfs / 20.0);
    Bytes data;
    for (std::uint32_t f = 0; f < frames; ++f) {
        const auto sample = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * f / 48000.0)));
        append16(data, static_cast<std::uint16_t>(sample));
        append16(data, static_cast<std::uint16_t>(sample));
    }
    std::vector<Bytes> all{chunk("fmt ", fmt_body(1, 2, 48000, 4, 16))};
    all.insert(all.end(), chunks.begin(), chunks.end());
    all.push_back(chunk("data", data));
    return riff(all);
}

// A bext chunk of version 2 whose loudness fields say "not known".
Bytes bext_v2() {
    Bytes body(602, 0);
    body[metadata::kBextVersion] = 2;
    for (std::size_t i = 0; i < metadata::kBextLoudnessFields; ++i) {
        body[metadata::kBextLoudness + 2 * i] = metadata::kLoudnessNotKnown & 0xFF;
        body[metadata::kBextLoudness + 2 * i + 1] = metadata::kLoudnessNotKnown >> 8;
    }
    return chunk("bext", body);
}

Loudness Measured(const std::string& path) {
    cut_running = true;
    const auto measured = measure_section(path, 0, std::nullopt);
    cut_running = false;
    return measured->loudness;
}

std::optional<metadata::LoudnessFields> BextLoudness(const std::string& path) {
    const StreamOwner streams;
    WaveFile wave;
    wave_open_read(wave, path);
    close_stream(wave.stream);
    for (const WaveChunk& chunk : wave.format.chunks)
        if (chunk.is("bext") && chunk.body) return metadata::parse_bext(*chunk.body)->loudness;
    return std::nullopt;
}

double Hundredths(std::uint16_t field) {
    return static_cast<std::int16_t>(field) / 100.0;
}

class LoudnessBox : public WindowTest {
  protected:
    LoudnessBox() { StoreSettings("[General]\nDebug=1\n"); }

    void Prepare(const std::string& input, const char* target) {
        Form1->Fich->SetText(dir / input);
        Form1->FichSor->SetText(dir / "out.wav");
        Form1->Debut->SetText("0");
        Form1->Fin->SetText("10000");
        if (!Form1->ChkLoudness->Checked()) Click(Form1->ChkLoudness);
        Form1->EdtTarget->SetText(target);
    }
    static std::vector<std::string> Statuses() {
        std::vector<std::string> lines;
        std::istringstream log(ReadText(ExeDirectory() + "trimora.dbg"));
        for (std::string line; std::getline(log, line);)
            if (line.rfind("Measuring", 0) != 0 && line.rfind("Processing ", 0) != 0)
                lines.push_back(line);
        return lines;
    }

    TempDir dir;
};

// Loudness and Normalise each set the level, so ticking one unticks the other, and each
// shows its own fields in the same place. The box and its target are settings, and the
// keyboard reaches them in the order they stand.
TEST_F(LoudnessBox, ExcludesNormaliseAndIsASetting) {
    Build();
    // The window's controls, whichever window is the current one.
    const auto level = [] {
        return std::vector<TControl*>{Form1->EdtCoeff, Form1->EdtOffset, Form1->Coeff,
                                      Form1->Offset};
    };
    const auto target = [] {
        return std::vector<TControl*>{Form1->Target, Form1->EdtTarget, Form1->Lufs};
    };
    const auto shown = [](const std::vector<TControl*>& controls, bool visible) {
        for (TControl* control : controls)
            EXPECT_EQ(control->Visible(), visible) << control->Name();
    };
    EXPECT_FALSE(Form1->ChkLoudness->Checked());
    EXPECT_EQ(Form1->EdtTarget->Text(), "-23");
    shown(target(), false);

    Click(Form1->Normalise);
    Click(Form1->ChkLoudness);
    EXPECT_EQ(Form1->Normalise->State(), cbUnchecked);
    shown(level(), false);
    shown(target(), true);
    EXPECT_EQ(Setting("Loudness"), "1");
    Click(Form1->Normalise);
    EXPECT_FALSE(Form1->ChkLoudness->Checked());
    shown(level(), true);
    shown(target(), false);
    EXPECT_EQ(Setting("Loudness"), "0");

    // Alt+U ticks it, Alt+T goes to its target.
    Form1->Show();
    QApplication::setActiveWindow(Form1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->Debut->SetFocus();
    QTest::keyClick(Form1->Debut, Qt::Key_U, Qt::AltModifier);
    QTRY_VERIFY(Form1->ChkLoudness->Checked()); // a mnemonic clicks after a short delay
    QTest::keyClick(Form1->Debut, Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(Form1->EdtTarget->hasFocus());
    Type(Form1->EdtTarget, "-16:-1.5");
    Leave(Form1->EdtTarget);
    EXPECT_EQ(Setting("LoudnessTarget"), "-16:-1.5");
    EXPECT_EQ(Form1->Normalise->nextInFocusChain(), Form1->ChkLoudness);
    EXPECT_EQ(Form1->ChkLoudness->nextInFocusChain(), Form1->EdtTarget);
    EXPECT_EQ(Form1->EdtTarget->nextInFocusChain(), Form1->ChkSnap);

    // The next start takes both back, writing nothing.
    application.reset();
    const std::string stored = ReadText(SettingsFile());
    Build();
    EXPECT_TRUE(Form1->ChkLoudness->Checked());
    EXPECT_EQ(Form1->EdtTarget->Text(), "-16:-1.5");
    EXPECT_EQ(Form1->Normalise->State(), cbUnchecked);
    shown(target(), true);
    shown(level(), false);
    EXPECT_EQ(ReadText(SettingsFile()), stored);
}

// Go with Loudness: the output measures at the target, or at the peak ceiling where the
// peak limits the gain; a section without signal is copied as it is; kept metadata
// carries the output's own loudness; a target that is none stops before anything is
// written.
TEST_F(LoudnessBox, GoCutsAtTheGainThatReachesTheTarget) {
    write_file(dir / "quiet.wav", sine_wave(-30, 4));
    write_file(dir / "peaky.wav", sine_wave(-20, 4));
    write_file(dir / "silent.wav", sine_wave(-INFINITY, 4));
    write_file(dir / "tagged.wav", sine_wave(-30, 4, {bext_v2()}));
    struct Case {
        const char* input;
        const char* target;
        bool keep_metadata;
        double integrated; // of the output; NaN: copied unchanged
        const char* reached;
    };
    const Case cases[] = {
        {"quiet.wav", "-23", false, -23.0, "loudness=-23.0 LUFS, true peak -23.0 dBTP"},
        {"peaky.wav", "-5:-6", false, -6.0,
         "loudness=-6.0 LUFS, true peak -6.0 dBTP (the gain was limited by the peak to +14.0 dB)"},
        {"silent.wav", "-16", false, NAN,
         "loudness=-inf LUFS: no signal to measure, the level is left as it was"},
        {"tagged.wav", "-16:-1", true, -16.0, "loudness=-16.0 LUFS, true peak -16.0 dBTP"},
        {"quiet.wav", "-16:+3", false, NAN, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.target);
        std::filesystem::remove(dir / "out.wav");
        boxes.clear();
        Build();
        Prepare(c.input, c.target);
        if (c.keep_metadata) Click(Form1->ChkKeepMeta);

        Click(Form1->Go);

        if (!c.reached) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.rfind("\"Target\" holds no loudness: -16:+3\n", 0), 0u)
                << boxes[0].text;
            EXPECT_EQ(Statuses(), (std::vector<std::string>{"Processing....", "Canceled"}));
            EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
            application.reset();
            continue;
        }
        EXPECT_EQ(Statuses(), (std::vector<std::string>{"Processing....", "Done", c.reached}));
        EXPECT_EQ(Form1->Memo1->Text(), c.reached);
        EXPECT_TRUE(boxes.empty());
        application.reset();
        const Loudness out = Measured(dir / "out.wav");
        if (std::isnan(c.integrated)) {
            EXPECT_EQ(read_file(dir / "out.wav"), read_file(dir / c.input));
            continue;
        }
        EXPECT_NEAR(out.integrated, c.integrated, 0.1);
        EXPECT_LE(out.true_peak, c.integrated + 0.1);
        const auto fields = BextLoudness(dir / "out.wav");
        ASSERT_EQ(fields.has_value(), c.keep_metadata);
        if (fields) {
            EXPECT_NEAR(Hundredths((*fields)[0]), out.integrated, 0.05) << "LoudnessValue";
            EXPECT_NEAR(Hundredths((*fields)[2]), out.true_peak, 0.05) << "MaxTruePeakLevel";
        }
    }
}

// Stop while the section is measured: no cut starts, so no output appears, an existing
// one is not even asked about, and the input stays as it was. Stop during the cut that
// follows stops it as any cut, and nothing claims the target was reached.
TEST_F(LoudnessBox, StopWhileMeasuringLeavesEverythingAsItWas) {
    write_file(dir / "in.wav", sine_wave(-30, 10));
    const Bytes input = read_file(dir / "in.wav");
    struct Case {
        const char* press_at;
        bool output_exists;
    };
    for (const Case& c : {Case{"Measuring 00 %", false}, Case{"Measuring 00 %", true},
                          Case{"Processing 00 %", false}}) {
        SCOPED_TRACE(std::string(c.press_at) + (c.output_exists ? ", output exists" : ""));
        std::filesystem::remove(dir / "out.wav");
        if (c.output_exists) write_file(dir / "out.wav", {1, 2, 3});
        boxes.clear();
        Build();
        Prepare("in.wav", "-23");
        bool pressed = false;
        QObject::connect(Form1->Memo1, &QPlainTextEdit::textChanged, [&] {
            if (pressed || Form1->Memo1->Text() != c.press_at) return;
            pressed = true;
            EXPECT_EQ(Form1->Go->Caption(), "Stop");
            QMetaObject::invokeMethod(
                Form1->Go, [] { Form1->Go->click(); }, Qt::QueuedConnection);
        });

        Click(Form1->Go);

        EXPECT_TRUE(pressed);
        EXPECT_EQ(Statuses(), (std::vector<std::string>{"Processing....", "Canceled"}));
        EXPECT_EQ(Form1->Go->Caption(), "Go");
        EXPECT_FALSE(cut_running);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(read_file(dir / "in.wav"), input);
        const bool cut_started = c.press_at[0] == 'P';
        EXPECT_EQ(dir.names(), c.output_exists || cut_started
                                   ? (std::vector<std::string>{"in.wav", "out.wav"})
                                   : std::vector<std::string>{"in.wav"});
        if (c.output_exists) {
            EXPECT_EQ(read_file(dir / "out.wav"), (Bytes{1, 2, 3}));
        }
        if (cut_started) {
            EXPECT_LT(read_file(dir / "out.wav").size(), input.size()) << "stopped early";
        }
        application.reset();
    }
}

} // namespace
} // namespace trimora::test
