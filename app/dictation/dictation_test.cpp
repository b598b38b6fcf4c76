// The road from the microphone to the composer in a headless root: ALSA reads the test's own
// configuration, whose default capture device plays a WAV file the test made (testing/wavmic.c), and
// the double of the command (testing/stt_double.cpp) checks the recording it is handed.

#include <app/dictation/audio.hpp>
#include <app/dictation/command.hpp>
#include <app/dictation/speech.hpp>

#include <app/model/testing.hpp>
#include <app/shell/window_testing.hpp>
#include <app/widgets/text_field.hpp>

#include <tests/support/proc.hpp>

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One source: the WAV's format tag and width, its rate and channels, and its frames.
struct Source {
    std::uint16_t tag = 1; // 1 PCM, 3 float
    std::uint16_t bits = 16;
    std::uint32_t rate = 16000;
    std::uint16_t channels = 1;
    std::size_t frames = 16000;
    double amplitude = 0.3;
};

void put(std::string& s, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::string wav(Source const& src)
{
    std::string data;
    for (std::size_t i = 0; i < src.frames; ++i) {
        double x = src.amplitude * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / src.rate);
        for (int c = 0; c < src.channels; ++c) {
            if (src.tag == 3 && src.bits == 32) {
                float f = static_cast<float>(x);
                std::uint32_t u;
                std::memcpy(&u, &f, 4);
                put(data, u, 4);
            } else if (src.bits == 16) {
                put(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(x * 32767))), 2);
            } else {
                put(data, static_cast<std::uint8_t>(std::lround(x * 127) + 128), 1);
            }
        }
    }
    std::uint16_t block = static_cast<std::uint16_t>(src.channels * src.bits / 8);
    std::string out = "RIFF";
    put(out, 36 + data.size(), 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, src.tag, 2);
    put(out, src.channels, 2);
    put(out, src.rate, 4);
    put(out, src.rate * block, 4);
    put(out, block, 2);
    put(out, src.bits, 2);
    out += "data";
    put(out, data.size(), 4);
    return out + data;
}

// A folder of the test's own: the WAV, the ALSA configuration, the note the device leaves at the
// end of its data, and TMPDIR, which must be empty after every run.
struct Microphone {
    fs::path dir;
    fs::path tmp;
    fs::path eof;
    std::optional<std::string> old_tmp;

    explicit Microphone(Source const& src, std::string const& options = "")
    {
        if (char const* t = std::getenv("TMPDIR"))
            old_tmp = t;
        std::string pattern = (fs::temp_directory_path() / "dictation-test-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        tmp = dir / "tmp";
        eof = dir / "eof";
        fs::create_directory(tmp);
        std::ofstream(dir / "in.wav", std::ios::binary) << wav(src);
        // Options may name another file.
        std::string infile = options.find("infile") == std::string::npos
            ? "infile \"" + (dir / "in.wav").string() + "\" "
            : std::string();
        std::ofstream(dir / "asound.conf") << "pcm_type.wavmic { lib \"" QVX_WAVMIC "\" }\n"
                                           << "pcm.!default { type wavmic " << infile << "eof_note \""
                                           << eof.string() << "\" " << options << " }\n";
        ::setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        snd_config_update_free_global();
    }
    ~Microphone()
    {
        if (old_tmp)
            ::setenv("TMPDIR", old_tmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    bool tmp_empty() const { return fs::is_empty(tmp); }
};

std::string const stt = QVX_STT_DOUBLE;

struct Road : core_testing::WindowFixture {
    explicit Road(std::string command)
        : core_testing::WindowFixture()
    {
        set([&](Root& r) { r.dictation.use_command(command); });
        frame();
    }
    // Applies the jobs' messages until one with this label came (a minute at most).
    bool until(std::string_view wanted)
    {
        for (int i = 0; i < 6000; ++i) {
            while (auto m = rx->try_recv()) {
                auto name = ::label(*m);
                handle(std::move(*m));
                if (name == wanted) {
                    frame();
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Runs the ticker's poll until the dictation shows an error (a minute at most).
    bool until_error()
    {
        for (int i = 0; i < 6000 && !r().dictation.state().error; ++i) {
            with([](Root& r, ui::Window& w, RootCx& cx) { r.dictation.tick(r, w, cx); });
            std::this_thread::sleep_for(10ms);
        }
        return r().dictation.state().error.has_value();
    }
    static bool wait_for(fs::path const& p)
    {
        for (int i = 0; i < 6000 && !fs::exists(p); ++i)
            std::this_thread::sleep_for(10ms);
        return fs::exists(p);
    }
    std::string bar_text()
    {
        for (auto const& t : h.window().scene_text())
            if (t.text.starts_with("Listening"))
                return t.text;
        return {};
    }
    std::size_t caret()
    {
        auto field = *r().composer.field();
        return field.read(h.app()).selected_range.end;
    }
};

TEST(DictationRoad, TheMicrophoneButtonRecordsAndTheTextLandsAtTheCaret)
{
    // 48 kHz stereo: the channels are averaged and the audio brought to 16 kHz; a sine of 0.3 has
    // an RMS of 0.3 / sqrt(2).
    Microphone mic({ .rate = 48000, .channels = 2, .frames = 48000 });
    Road d(stt + " --rms 0.2121 {file}");
    d.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.execute(model::Command::SetComposer { "Dear team" }, w, cx);
    });
    d.frame();
    auto field = *d.r().composer.field();
    field.update(d.h.app(), [](text_field::TextField& f, text_field::TextField::Cx&) { f.collapse_to(4); });

    d.h.click(d.centre("dictation"));
    EXPECT_TRUE(d.r().dictation.state().active);
    ASSERT_TRUE(d.until("DictationStarted"));
    ASSERT_TRUE(d.r().dictation.recording()) << d.r().dictation.state().error.value_or("");
    EXPECT_TRUE(d.element("dictation-stop").has_value());
    d.h.advance_clock(2s);
    d.frame();
    EXPECT_EQ(d.bar_text(), "Listening\u2026 0:02");

    ASSERT_TRUE(Road::wait_for(mic.eof));
    d.h.click(d.centre("dictation-stop"));
    EXPECT_FALSE(d.r().dictation.state().active);
    ASSERT_TRUE(d.until("DictationText"));
    EXPECT_EQ(d.r().dictation.state().error, std::nullopt);
    EXPECT_EQ(d.r().model().composer().text, "Dear Hello from the microphone team");
    EXPECT_EQ(d.caret(), std::string("Dear Hello from the microphone").size());
    EXPECT_FALSE(d.element("dictation-stop").has_value());
    EXPECT_TRUE(mic.tmp_empty());
}

TEST(DictationRoad, TheShortcutStartsAndStopsAndAnotherSessionGetsItsDraft)
{
    // 16 kHz float mono passes unchanged.
    Microphone mic({ .tag = 3, .bits = 32, .frames = 16000, .amplitude = 0.5 });
    Road d(stt + " --rms 0.3536");
    d.set([](Root& r) { model::Testing::active_session_id(r.model()) = "ses_a"; });
    d.key("ctrl-shift-space");
    EXPECT_TRUE(d.r().dictation.state().active);
    ASSERT_TRUE(d.until("DictationStarted"));
    ASSERT_TRUE(Road::wait_for(mic.eof));
    d.key("ctrl-shift-space");
    EXPECT_FALSE(d.r().dictation.state().active);
    ASSERT_TRUE(d.until("DictationText"));
    EXPECT_EQ(d.r().model().composer().text, "Hello from the microphone");

    // Another session in front stops dictation; the text goes to the end of the first one's draft.
    fs::remove(mic.eof);
    Microphone again({ .tag = 3, .bits = 32, .frames = 16000, .amplitude = 0.5 });
    d.set([](Root& r) {
        r.model().set_draft("ses_a", "Earlier words.");
        model::Testing::composer(r.model()).text.clear();
    });
    d.key("ctrl-shift-space");
    ASSERT_TRUE(d.until("DictationStarted"));
    ASSERT_TRUE(Road::wait_for(again.eof));
    d.with([](Root& r, ui::Window& w, RootCx& cx) {
        model::Testing::active_session_id(r.model()) = "ses_b";
        r.publish(w, cx);
    });
    EXPECT_FALSE(d.r().dictation.state().active);
    ASSERT_TRUE(d.until("DictationText"));
    EXPECT_EQ(d.r().model().drafts().at("ses_a"), "Earlier words. Hello from the microphone");
    EXPECT_EQ(d.r().model().composer().text, "");
    EXPECT_TRUE(again.tmp_empty());
}

TEST(DictationRoad, ShortSilentAndFailingRecordings)
{
    struct Case {
        char const* what;
        Source src;
        char const* options;
        char const* polled; // what the ticker's poll shows while recording
        char const* result; // the dictation's error after the stop, or the composer's text
        bool error;
    };
    Case const cases[] = {
        { "under 4,000 samples", {}, "fail_after 2000", "The microphone stopped: Input/output error",
            "Nothing was recorded", true },
        { "all zero", { .frames = 8000, .amplitude = 0.0 }, "fail_after 8000",
            "The microphone stopped: Input/output error", dictation::only_silence, true },
        { "a device failing mid-recording keeps what it recorded", {}, "fail_after 12000",
            "The microphone stopped: Input/output error", "Hello from the microphone", false },
        { "five minutes at most", { .rate = 48000, .frames = 4800 }, "paced false",
            "Recording stops at 5 minutes", nullptr, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Microphone mic(c.src, c.options);
        Road d(stt + (c.result ? "" : " --count"));
        d.run(model::Command::StartDictation {});
        ASSERT_TRUE(d.until("DictationStarted"));
        ASSERT_TRUE(d.until_error());
        EXPECT_EQ(d.r().dictation.state().error, c.polled);
        EXPECT_TRUE(d.r().dictation.state().active);
        d.run(model::Command::StopDictation {});
        ASSERT_TRUE(d.until("DictationText"));
        if (c.error) {
            EXPECT_EQ(d.r().dictation.state().error, c.result);
            EXPECT_EQ(d.r().toast, c.result);
        } else if (c.result) {
            EXPECT_EQ(d.r().model().composer().text, c.result);
            EXPECT_EQ(d.r().dictation.state().error, c.polled);
        } else {
            // The cap is checked per block: at most one block of 1,024 frames past 14,400,000 at
            // 48 kHz, a third of that at 16 kHz.
            auto text = d.r().model().composer().text;
            auto n = std::stoul(text);
            EXPECT_GE(n, 4'800'000u) << text;
            EXPECT_LE(n, 4'800'342u) << text;
        }
        EXPECT_TRUE(mic.tmp_empty());
    }
}

TEST(DictationRoad, ADeviceThatCannotBeUsedLeavesDictationIdle)
{
    struct Case {
        char const* what;
        char const* options;
        char const* error;
    };
    Case const cases[] = {
        { "24-bit samples", "format S24_LE", "The microphone's sample format (i24) is not supported" },
        { "no device", "infile \"/nonexistent/in.wav\"", "No microphone available" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Microphone mic({}, c.options);
        Road d(stt);
        d.run(model::Command::ToggleDictation {});
        ASSERT_TRUE(d.until("DictationStarted"));
        EXPECT_FALSE(d.r().dictation.state().active);
        EXPECT_FALSE(d.r().dictation.recording());
        EXPECT_EQ(d.r().dictation.state().error, c.error);
        EXPECT_EQ(d.r().toast, c.error);
    }
}

TEST(DictationRoad, AStartStoppedBeforeTheMicrophoneAnsweredIsDropped)
{
    Microphone mic({});
    Road d(stt);
    d.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.execute(model::Command::StartDictation {}, w, cx);
        r.execute(model::Command::StopDictation {}, w, cx);
        r.execute(model::Command::StartDictation {}, w, cx);
        r.execute(model::Command::StopDictation {}, w, cx);
    });
    ASSERT_TRUE(d.until("DictationStarted"));
    ASSERT_TRUE(d.until("DictationStarted"));
    EXPECT_FALSE(d.r().dictation.state().active);
    EXPECT_FALSE(d.r().dictation.recording());
    EXPECT_EQ(d.r().toast, std::nullopt);
}

TEST(DictationCommand, WordsErrorsAndTheFileRemoved)
{
    Microphone mic({});
    std::vector<float> samples(4000, 0.25f);
    // The file lies in a private folder made for it, named by the process and a counter.
    std::string file = mic.tmp.string() + "/velquin-dictation-[A-Za-z0-9]{6}/velquin-dictation-"
        + std::to_string(getpid()) + "-[0-9]+\\.wav";
    struct Case {
        std::string command;
        std::string want; // a pattern of the program's output
    };
    Case const cases[] = {
        { "echo --in {file} --lang en", "--in " + file + " --lang en" },
        { "echo", file },
        { "  echo --out={file}.txt  ", "--out=" + file + "\\.txt" },
    };
    for (auto const& c : cases) {
        auto got = dictation::run_command(c.command, samples);
        ASSERT_TRUE(got.has_value()) << got.error().text();
        EXPECT_TRUE(std::regex_match(*got, std::regex(c.want))) << c.command << ": " << *got;
    }
    Case const errors[] = {
        { stt + " --fail", "Speech-to-text failed: error: no model" },
        { "no-such-speech-program {file}", "Cannot run no-such-speech-program: No such file or directory" },
    };
    for (auto const& e : errors) {
        auto got = dictation::run_command(e.command, samples);
        ASSERT_FALSE(got.has_value()) << e.command;
        EXPECT_EQ(got.error().text(), e.want) << e.command;
        EXPECT_FALSE(got.error().is(base::ErrorKind::cancelled)) << "a failure is told";
    }
    EXPECT_TRUE(mic.tmp_empty());
}

// Stand-in commands as small scripts: what they print is the transcript whatever brackets or
// colours it holds; a flood of output is cut at the limit and told; one that ends by a signal, or
// with a code and no words, says so.
TEST(DictationCommand, WhatACommandPrintsAndHowItEnds)
{
    Microphone mic({});
    std::vector<float> samples(4000, 0.25f);
    auto script = [&](std::string const& name, std::string const& body) {
        auto path = mic.dir / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    };
    struct Case {
        std::string command;
        std::expected<std::string, std::string> want;
    };
    auto bracket = script("bracket", "echo 'set x (to five and then a[1 equals two'");
    auto colour = script("colour", "printf 'hello \\033[31mworld\\033[0m\\n'");
    auto flood = script("flood", "head -c 52428800 /dev/zero | tr '\\0' 'a'");
    auto killed = script("killed", "kill -KILL $$");
    auto said = script("said", "echo 'decoder lost' >&2; kill -TERM $$");
    auto code = script("code", "exit 3");
    Case const cases[] = {
        { bracket, "set x (to five and then a[1 equals two" },
        { colour, "hello world" },
        { flood,
            std::unexpected("Speech-to-text failed: " + flood
                + " printed more than 1 MB, more than any dictation: nothing was inserted") },
        { killed, std::unexpected("Speech-to-text failed: " + killed + " was killed by SIGKILL") },
        { said, std::unexpected(std::string("Speech-to-text failed: decoder lost (killed by SIGTERM)")) },
        { code, std::unexpected("Speech-to-text failed: " + code + " exited with code 3") },
    };
    for (auto const& c : cases) {
        auto got = dictation::run_command(c.command, samples);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << c.command << ": " << got.error().text();
            EXPECT_EQ(*got, *c.want) << c.command;
        } else {
            ASSERT_FALSE(got.has_value()) << c.command << ": " << got->substr(0, 80);
            EXPECT_EQ(got.error().text(), c.want.error()) << c.command;
        }
    }
    EXPECT_TRUE(mic.tmp_empty());
}

TEST(DictationCommand, TheInProcessRoadRefusesWithoutAModel)
{
    ::unsetenv("QVX_DICTATION_MODEL");
    auto none = dictation::transcribe_in_process(std::vector<float>(4000, 0.1f));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text(),
        "No speech model: this copy of the app carries none. Set dictationCommand "
        "in settings, or build with the speech library and name a model in "
        "QVX_DICTATION_MODEL");
    EXPECT_EQ(none.error().kind(), base::ErrorKind::not_found);
    ::setenv("QVX_DICTATION_MODEL", "/nonexistent/model.bin", 1);
    auto missing = dictation::transcribe_in_process(std::vector<float>(4000, 0.1f));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().text().starts_with("Cannot load the speech model /nonexistent/model.bin: ")
        || missing.error().text() == "Dictation needs a processor with AVX2 (most made since 2013)")
        << missing.error().text();
    ::unsetenv("QVX_DICTATION_MODEL");
}

}

namespace {

bool eventually(std::function<bool()> const& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(10ms);
    return done();
}

// A command that never ends, and starts a child that does not either: while it runs the bar says so
// and Stop ends it; a new recording's end ends the one before it; quitting ends the last. Each ends
// with its whole group, and no recording is left behind.
TEST(DictationRoad, ACommandThatNeverEndsIsShownAndEndedWithItsGroup)
{
    Microphone mic({});
    auto nap = "sleep " + std::to_string(6'000'000 + ::getpid());
    auto script = mic.dir / "never";
    std::ofstream(script) << "#!/bin/sh\n" << nap << " &\nwait\n";
    ::chmod(script.c_str(), 0755);
    Road d(script.string());
    auto record = [&] {
        std::error_code ec;
        fs::remove(mic.eof, ec);
        d.run(model::Command::StartDictation {});
        ASSERT_TRUE(d.until("DictationStarted"));
        ASSERT_TRUE(Road::wait_for(mic.eof));
        d.run(model::Command::StopDictation {});
    };
    auto shown = [&] {
        for (auto const& t : d.h.window().scene_text())
            if (t.text.starts_with("Transcribing with " + script.string()))
                return true;
        return false;
    };

    record();
    ASSERT_TRUE(eventually([&] { return test_support::running(nap) == 1; }));
    EXPECT_FALSE(mic.tmp_empty());
    d.frame();
    EXPECT_TRUE(shown());
    EXPECT_EQ(d.r().dictation.state().transcribing, script.string());
    ASSERT_TRUE(d.element("dictation-stop").has_value());
    d.h.click(d.centre("dictation-stop"));
    EXPECT_TRUE(eventually([&] { return test_support::running(nap) == 0; }));
    ASSERT_TRUE(d.until("DictationText"));
    // Stopped on purpose: nothing to tell, the bar gone, the recording removed.
    EXPECT_EQ(d.r().dictation.state().error, std::nullopt);
    EXPECT_EQ(d.r().toast, std::nullopt);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(d.element("dictation-stop").has_value());
    EXPECT_TRUE(mic.tmp_empty());

    record();
    ASSERT_TRUE(eventually([&] { return test_support::running(nap) == 1; }));
    record();
    // The first is ended by the second's end, which runs on.
    ASSERT_TRUE(d.until("DictationText"));
    EXPECT_TRUE(eventually([&] { return test_support::running(nap) == 1; }));
    d.frame();
    EXPECT_TRUE(shown());
    d.set([](Root& r) { r.quitting(); });
    EXPECT_TRUE(eventually([&] { return test_support::running(nap) == 0; }));
    EXPECT_TRUE(mic.tmp_empty());
    EXPECT_TRUE(d.until("DictationText"));
}

// Without a command and a model nothing could turn the words into text: that is told as the
// microphone opens, and the recording goes.
TEST(DictationRoad, WithoutACommandOrAModelTheStartIsRefused)
{
    Microphone mic({});
    ::unsetenv("QVX_DICTATION_MODEL");
    Road d("");
    d.run(model::Command::StartDictation {});
    ASSERT_TRUE(d.until("DictationStarted"));
    EXPECT_FALSE(d.r().dictation.state().active);
    EXPECT_FALSE(d.r().dictation.recording());
    EXPECT_EQ(d.r().dictation.state().error, dictation::no_model_text());
    EXPECT_EQ(d.r().toast, dictation::no_model_text());
}

// Quitting while the microphone records drops the recording, which ends its capture; nothing is
// transcribed and nothing waits.
TEST(DictationRoad, QuittingDropsARunningRecording)
{
    Microphone mic({ .frames = 16000 * 20 });
    Road d(stt);
    d.run(model::Command::ToggleDictation {});
    ASSERT_TRUE(d.until("DictationStarted"));
    ASSERT_TRUE(d.r().dictation.recording());
    d.set([](Root& r) { r.quitting(); });
    EXPECT_FALSE(d.r().dictation.recording());
    EXPECT_TRUE(d.r().dictation.state().error == std::nullopt);
}

}
