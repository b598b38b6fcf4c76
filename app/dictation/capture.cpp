// ALSA capture: the device's default configuration, a reader thread that hands each block to the
// data callback, and the capture thread that owns the stream until told to stop.

#include <app/dictation/audio.hpp>
#include <app/dictation/capture.hpp>

#include <alsa/asoundlib.h>

#if QVX_ALSA_CALLS
#include <base/late_library.hpp>

// Records the default microphone with two threads besides the caller's. start_recording launches
// the capture thread, which opens the device, reports through one channel and then sleeps on
// another until told to stop. Meanwhile the stream's reader thread passes blocks through a typed
// callback into a mutex-guarded sink, which mixes them to mono. Recording::finish sends the stop,
// joins the capture thread and only then takes the audio it wrote. Trouble during a recording goes
// to a shared slot and leaves the samples gathered so far in place.
extern "C" [[gnu::visibility("hidden")]] base::LateLibrary qvx_alsa_library;
#endif

#include <array>
#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <pthread.h>
#include <span>
#include <string>
#include <system_error>

namespace dictation {

// The test and the write happen under one lock, so a reader sees either no text or the complete
// first one.
void ErrorSlot::put_first(std::string text)
{
    std::lock_guard lock(m_mutex);
    if (!m_text)
        m_text = std::move(text);
}

// Returns a copy made under the lock, so the caller holds nothing that the reader thread could
// still be writing.
std::optional<std::string> ErrorSlot::get() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

// Destroying a joinable std::thread ends the program, hence the detach. The sender goes first so
// that the capture thread wakes from its wait. That thread shares ownership of the slot and the
// result, so they outlive this object for as long as it needs them. After finish() both steps do
// nothing.
Recording::~Recording()
{
    stop_sender.reset();
    if (thread.joinable())
        thread.detach();
}

// The join is what makes reading `result` without a lock correct, since the capture thread writes
// it before ending. A second call finds no thread to join and returns empty audio with rate 0.
Audio Recording::finish()
{
    if (stop_sender)
        (void)stop_sender->send(std::monostate {});
    stop_sender.reset();
    if (!thread.joinable())
        return {};
    thread.join();
    return result ? std::move(*result) : Audio {};
}

namespace {

    // Selects the C++ sample type in build(), so the format is decided once at opening and not for
    // each block.
    enum class Kind { I8, I16, I32, U8, U16, F32, F64 };

    struct Known {
        snd_pcm_format_t format;
        Kind kind;
        char const* name;
    };
    // In the order a device that takes several is opened with.
    constexpr std::array<Known, 7> known { {
        { SND_PCM_FORMAT_S16, Kind::I16, "i16" },
        { SND_PCM_FORMAT_FLOAT, Kind::F32, "f32" },
        { SND_PCM_FORMAT_S32, Kind::I32, "i32" },
        { SND_PCM_FORMAT_U8, Kind::U8, "u8" },
        { SND_PCM_FORMAT_S8, Kind::I8, "i8" },
        { SND_PCM_FORMAT_U16, Kind::U16, "u16" },
        { SND_PCM_FORMAT_FLOAT64, Kind::F64, "f64" },
    } };
    // Carries no Kind because to_float has no conversion for these; the name only serves the
    // message and format_name.
    struct Refused {
        snd_pcm_format_t format;
        char const* name;
    };
    // Consulted only after the device has taken none of the known formats. Signed 24-bit appears
    // twice because ALSA has a padded four-byte and a packed three-byte layout, and both are
    // reported as "i24".
    constexpr std::array<Refused, 6> refused { {
        { SND_PCM_FORMAT_S24, "i24" },
        { SND_PCM_FORMAT_S24_3LE, "i24" },
        { SND_PCM_FORMAT_U32, "u32" },
        { SND_PCM_FORMAT_U24, "u24" },
        { SND_PCM_FORMAT_S20, "i20" },
        { SND_PCM_FORMAT_U24_3LE, "u24" },
    } };

    std::string alsa_text(int e)
    {
        return snd_strerror(e);
    }

    // What the buffer and the slot are shared through.
    struct Sink {
        // Guards the samples between the reader thread, which appends, and the capture thread,
        // which moves them out.
        std::mutex mutex;
        std::vector<float> samples;
        // Counted in mono samples, not device samples: at 48 kHz it is 48000 × 300 = 14,400,000.
        std::size_t cap = 0;
        std::size_t width = 1;
        std::shared_ptr<ErrorSlot> slot;

        template<class T> void block(std::span<T const> data)
        {
            std::lock_guard lock(mutex);
            // The limit is tested before the append, so a block that starts below it is kept whole
            // and the recording can pass the cap by up to 1023 samples. Later blocks are dropped
            // while the device keeps being read, and the notice stays in the slot for
            // Recording::failure.
            if (samples.size() < cap) {
                append_mono(samples, data, width);
                return;
            }
            slot->put_first(cap_reached);
        }
    };

    // The stream: the device and its reader thread; destroying it stops capture, and no callback
    // runs after.
    class Stream {
    public:
        // Takes over the handle, which the destructor closes; nothing is read until start().
        Stream(snd_pcm_t* pcm, std::function<void(void const*, std::size_t)> on_data, std::size_t channels,
            std::size_t frame_bytes, std::shared_ptr<ErrorSlot> slot)
            : m_pcm(pcm)
            , m_on_data(std::move(on_data))
            , m_channels(channels)
            , m_frame_bytes(frame_bytes)
            , m_slot(std::move(slot))
        {
        }
        // The order matters: closing before the join would take the handle away from a reader
        // still waiting on it. The join lasts about 100 ms at most when no sound arrives, the
        // timeout of the reader's wait.
        ~Stream()
        {
            m_stop = true;
            if (m_reader.joinable())
                m_reader.join();
            snd_pcm_close(m_pcm);
        }
        // The reader thread keeps `this` and the handle has one owner, so a stream can be neither
        // copied nor moved; Opened holds it by pointer.
        Stream(Stream const&) = delete;
        Stream& operator=(Stream const&) = delete;

        std::optional<std::string> start()
        {
            // An error from starting is ignored if the device turns out to be running already.
            if (int e = snd_pcm_start(m_pcm); e < 0 && snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING)
                return alsa_text(e);
            // A thread that cannot be created is reported as text. The caller then destroys the
            // stream, which has no reader to join and just closes the handle.
            try {
                m_reader = std::thread([this] { read_loop(); });
            } catch (std::system_error const& e) {
                return e.code().message();
            }
            return std::nullopt;
        }

    private:
        void read_loop()
        {
            pthread_setname_np(pthread_self(), "dictation-read");
            // Room for the 1024 frames asked for in each read: with 16-bit stereo a frame is 4
            // bytes, so 4096 bytes.
            std::vector<unsigned char> buf(1024 * m_frame_bytes);
            while (!m_stop) {
                // The device is opened non-blocking, so this wait paces the loop. Its timeout
                // returns 0 and lets the loop look at m_stop even when the device delivers
                // nothing.
                int w = snd_pcm_wait(m_pcm, 100);
                if (w == 0)
                    continue;
                // A failed wait takes the same path as a failed read, so an overrun noticed by
                // either is recovered.
                snd_pcm_sframes_t n = w < 0 ? w : snd_pcm_readi(m_pcm, buf.data(), 1024);
                if (n == -EAGAIN)
                    continue;
                if (n == -EPIPE || n == -ESTRPIPE) {
                    // An overrun loses a block, not the recording.
                    if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) == 0) {
                        // Recovery from an overrun leaves the stream prepared but not running, and
                        // the loop waits before it reads, so capture has to be started again here.
                        snd_pcm_start(m_pcm);
                        continue;
                    }
                }
                // Also reached when recovery failed, with the code that led to it. Only the reader
                // ends: the capture thread still waits for its stop and then delivers what was
                // recorded.
                if (n < 0) {
                    m_slot->put_first("The microphone stopped: " + alsa_text(static_cast<int>(n)));
                    return;
                }
                // The callback counts samples, not frames: 1024 stereo frames are passed as 2048.
                m_on_data(buf.data(), static_cast<std::size_t>(n) * m_channels);
            }
        }

        snd_pcm_t* m_pcm;
        std::function<void(void const*, std::size_t)> m_on_data;
        std::size_t m_channels;
        std::size_t m_frame_bytes;
        std::shared_ptr<ErrorSlot> m_slot;
        // Atomic because the destroying thread sets it while the reader polls it.
        std::atomic<bool> m_stop { false };
        std::thread m_reader;
    };

    struct Opened {
        std::unique_ptr<Stream> stream;
        std::uint32_t rate = 0;
    };

    // The callback shares ownership of the sink and views the raw bytes as T, so T must match the
    // format the device was set to.
    template<class T> std::function<void(void const*, std::size_t)> callback(std::shared_ptr<Sink> sink)
    {
        return [sink](void const* data, std::size_t count) {
            sink->block(std::span<T const>(static_cast<T const*>(data), count));
        };
    }

    std::function<void(void const*, std::size_t)> build(Kind kind, std::shared_ptr<Sink> sink)
    {
        switch (kind) {
        case Kind::I8:
            return callback<std::int8_t>(std::move(sink));
        case Kind::I16:
            return callback<std::int16_t>(std::move(sink));
        case Kind::I32:
            return callback<std::int32_t>(std::move(sink));
        case Kind::U8:
            return callback<std::uint8_t>(std::move(sink));
        case Kind::U16:
            return callback<std::uint16_t>(std::move(sink));
        case Kind::F32:
            return callback<float>(std::move(sink));
        case Kind::F64:
            return callback<double>(std::move(sink));
        }
        return {};
    }

    // ALSA's library opened (by its first call where it is opened late); why not.
    std::optional<std::string> sound_library_missing()
    {
#if QVX_ALSA_CALLS
        if (auto missing = base::late_open(qvx_alsa_library))
            return "the sound library is missing (" + *missing + ")";
#endif
        return std::nullopt;
    }

    // Until the Stream is built each failure must close the handle through `fail`; from then on
    // the Stream's destructor does it. The sink's cap and width are filled in before the reader
    // starts.
    base::Expected<Opened> open_microphone(std::shared_ptr<Sink> const& sink)
    {
        constexpr char const* unavailable = "No microphone available";
        if (auto missing = sound_library_missing())
            return std::unexpected(base::Error(base::ErrorKind::not_found, unavailable, *missing));
        snd_pcm_t* pcm = nullptr;
        // A missing device is told apart as not_found, while others, such as one in use, keep
        // ALSA's own words.
        if (int e = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK); e < 0)
            return std::unexpected(e == -ENOENT || e == -ENODEV
                    ? base::Error(base::ErrorKind::not_found, {}, unavailable)
                    : base::Error(base::ErrorKind::io, unavailable, alsa_text(e)));
        auto fail = [&](base::Error error) {
            snd_pcm_close(pcm);
            return std::unexpected(std::move(error));
        };
        snd_pcm_hw_params_t* hw = nullptr;
        // Allocated on this function's stack, so it needs no freeing and must not outlive the
        // call.
        snd_pcm_hw_params_alloca(&hw);
        if (int e = snd_pcm_hw_params_any(pcm, hw); e < 0)
            return fail(base::Error(base::ErrorKind::io, unavailable, alsa_text(e)));
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);

        // The default configuration: the first known format the device takes, its fewest channels
        // and the rate nearest 48 kHz.
        std::optional<Known> chosen;
        for (auto const& k : known)
            if (snd_pcm_hw_params_test_format(pcm, hw, k.format) == 0) {
                chosen = k;
                break;
            }
        if (!chosen) {
            for (auto const& r : refused)
                if (snd_pcm_hw_params_test_format(pcm, hw, r.format) == 0)
                    return fail(base::Error(base::ErrorKind::other, {},
                        std::string("The microphone's sample format (") + r.name + ") is not supported"));
            return fail(
                base::Error(base::ErrorKind::other, unavailable, "the device offers no sample format"));
        }
        unsigned channels = 1;
        unsigned rate = 48000;
        int dir = 0;
        if (int e = snd_pcm_hw_params_set_format(pcm, hw, chosen->format); e < 0)
            return fail(base::Error(base::ErrorKind::io, unavailable, alsa_text(e)));
        // Asked after the format is set, because that choice can narrow the channel counts on
        // offer.
        if (int e = snd_pcm_hw_params_get_channels_min(hw, &channels); e < 0)
            return fail(base::Error(base::ErrorKind::io, unavailable, alsa_text(e)));
        if (int e = snd_pcm_hw_params_set_channels(pcm, hw, channels); e < 0)
            return fail(base::Error(base::ErrorKind::io, unavailable, alsa_text(e)));
        // `rate` goes in as the wish and comes back as the rate the device settled on, say 44100.
        // The cap and the reported sample rate must use that value.
        if (int e = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir); e < 0)
            return fail(base::Error(base::ErrorKind::io, unavailable, alsa_text(e)));
        // Installs the configuration and prepares the device, which starting it requires.
        if (int e = snd_pcm_hw_params(pcm, hw); e < 0)
            return fail(base::Error(base::ErrorKind::io, unavailable, alsa_text(e)));

        sink->cap = static_cast<std::size_t>(rate) * cap_seconds;
        sink->width = channels == 0 ? 1 : channels;
        // The physical width includes padding bits, so it gives the true distance between samples
        // in the buffer.
        std::size_t frame_bytes = static_cast<std::size_t>(snd_pcm_format_physical_width(chosen->format) / 8)
            * (channels == 0 ? 1 : channels);
        auto stream = std::make_unique<Stream>(
            pcm, build(chosen->kind, sink), channels == 0 ? 1 : channels, frame_bytes, sink->slot);
        // Not through `fail`: the stream owns the handle by now, and a second close would follow
        // its own.
        if (auto failed = stream->start())
            return std::unexpected(base::Error(base::ErrorKind::io, unavailable, *failed));
        return Opened { std::move(stream), rate };
    }

    using Ready = std::optional<base::Error>; // none: capturing

    void capture(base::Sender<Ready> ready, base::Receiver<std::monostate> stop,
        std::shared_ptr<ErrorSlot> slot, std::shared_ptr<Audio> result)
    {
        // Thread names hold 15 bytes.
        pthread_setname_np(pthread_self(), "dictation-micro");
        auto sink = std::make_shared<Sink>();
        sink->slot = slot;
        auto opened = open_microphone(sink);
        // The result is left untouched here, so its rate stays 0.
        if (!opened) {
            (void)ready.send(std::move(opened.error()));
            return;
        }
        (void)ready.send(std::nullopt);
        (void)stop.recv();
        // Joins the reader before the samples are moved out, so no block can arrive afterwards.
        // Either a stop message or a closed channel leads here.
        opened->stream.reset();
        std::lock_guard lock(sink->mutex);
        result->samples = std::move(sink->samples);
        result->sample_rate = opened->rate;
    }

}

// Blocks until the capture thread has answered. On a failed opening the Recording is dropped, and
// its destructor detaches a thread that is about to end.
base::Expected<std::shared_ptr<Recording>> start_recording()
{
    auto [ready_tx, ready_rx] = base::channel<Ready>();
    auto [stop_tx, stop_rx] = base::channel<std::monostate>();
    auto recording = std::make_shared<Recording>();
    recording->error_slot = std::make_shared<ErrorSlot>();
    recording->result = std::make_shared<Audio>();
    try {
        recording->thread = std::thread(
            capture, std::move(ready_tx), std::move(stop_rx), recording->error_slot, recording->result);
    } catch (std::system_error const& e) {
        recording->stop_sender.reset();
        return std::unexpected(base::Error::from_code("Cannot start recording", e.code()));
    }
    recording->stop_sender.emplace(std::move(stop_tx));
    auto answer = ready_rx.recv();
    // No answer at all means the channel closed without a report, unlike an answer holding an
    // error.
    if (!answer)
        return std::unexpected(base::Error(base::ErrorKind::io, {}, "Cannot start recording"));
    if (*answer)
        return std::unexpected(std::move(**answer));
    return recording;
}

// Formats sharing a name are not told apart, and the known table is searched first.
std::string format_name(int alsa_format)
{
    for (auto const& k : known)
        if (k.format == alsa_format)
            return k.name;
    for (auto const& r : refused)
        if (r.format == alsa_format)
            return r.name;
    return {};
}

}
