#pragma once

// The microphone: the default ALSA capture device in its default configuration, read on a thread
// of its own into one stream of mono floats at the device's rate, capped at five minutes.

#include <base/channel.hpp>
#include <base/error.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace dictation {

struct Audio {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0; // 0 when the microphone never opened
};

// The first capture failure; later ones never overwrite it.
class ErrorSlot {
public:
    void put_first(std::string text);
    std::optional<std::string> get() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_text;
};

// A running recording. Destroying it without taking the thread lets the capture end on its own
// (the stop channel closes) and discards the audio.
struct Recording {
    std::optional<base::Sender<std::monostate>> stop_sender;
    std::shared_ptr<ErrorSlot> error_slot;
    std::thread thread;
    std::shared_ptr<Audio> result; // written by the capture thread before it ends

    Recording() = default;
    Recording(Recording&&) = default;
    ~Recording();

    std::optional<std::string> failure() const { return error_slot ? error_slot->get() : std::nullopt; }
    // Asks the capture to finish, waits for it and hands over its audio.
    Audio finish();
};

// Blocking: opens the microphone on a new thread and waits until it reports.
base::Expected<std::shared_ptr<Recording>> start_recording();

// The names of ALSA's formats the capture knows ("i16") and of those it refuses ("i24"); empty for
// others.
std::string format_name(int alsa_format);

}
