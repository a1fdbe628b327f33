// The media player: libsndfile reads the wave file, SDL2 plays it.
//
// Threads: every member is called from the UI thread. SDL's audio thread runs only
// feed(), which reads the file from the current frame and advances it. The two threads
// share the read position, the playing flag and the libsndfile handle; the UI thread
// touches them only while holding the device lock (SDL_LockAudioDevice, the same mutex
// SDL holds around each call of feed()), so a seek never interleaves with a read, and
// Close shuts the device (which joins SDL's thread) before it closes the file.
//
// Open reads the file alone: its length and every position are known without a sound
// output, so a machine without one can still find positions and cut. The device opens at
// the first Play and runs until Close; while the player is stopped feed() hands out
// silence. Position counts the frames handed to SDL, so it runs ahead of what is heard
// by at most the device's buffer (about 50 ms) plus the sound server's latency.
//
// Looping is done here, in feed(), which knows the section's start and end frame: the
// jump back lands inside the same buffer, so nothing past the end is ever played.
#include "platform/media/media_player.h"

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace trimora {

namespace {

// The codes Error() reports; 0 is success.
enum ErrorCode : int {
    kNoError = 0,
    kNotOpen = 1,    // a command that needs an open file, with none open
    kCannotOpen = 2, // the file is missing, unreadable or no wave file
    kCannotPlay = 3, // no audio device, or none that takes the file's layout
    kCannotSeek = 4,
};

const char* const kNotOpenText = "No MCI device open";

// SDL_INIT_AUDIO also starts SDL's event subsystem, which installs handlers for SIGINT
// and SIGTERM unless told not to; they would swallow Ctrl+C. Overriding, so that a
// stray SDL_NO_SIGNAL_HANDLERS in the environment cannot bring them back.
bool init_audio(std::string& why) {
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Trimora");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
    }
    return true;
}

// Formats with more than 16 bits of resolution are played as float so that nothing is
// lost on the way; the rest go as 16-bit integers, which every device takes as it is.
bool wants_float(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

// The sample rates played. Below the lowest a file is no sound anyone listens to, and
// SDL would wait up to a whole buffer's time, which could be minutes, in every Stop and
// Close; above the highest no sound card plays and the converter's buffers grow huge.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;

// The buffer's length in frames: the largest power of two (as some drivers want) that
// lasts no more than about 50 ms, and at least one frame; the device lock is held no
// longer than that, whatever the rate.
Uint16 buffer_frames(int rate) {
    int frames = 1;
    while (frames * 2 <= rate / 20 && frames < 32768)
        frames *= 2;
    return static_cast<Uint16>(frames);
}

// Holds SDL's device lock: while it is held, the audio callback is not running and will
// not start. Without a device there is no audio thread and nothing to hold.
class DeviceLock {
  public:
    explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) {
        if (device_ != 0) SDL_LockAudioDevice(device_);
    }
    ~DeviceLock() {
        if (device_ != 0) SDL_UnlockAudioDevice(device_);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

  private:
    SDL_AudioDeviceID device_;
};

} // namespace

struct MediaPlayer::Impl {
    // Set by Open before the device starts, constant until Close.
    SNDFILE* file = nullptr;
    sf_count_t frames = 0;
    int rate = 0;
    int channels = 0;
    bool as_float = false;
    int frame_bytes = 0;
    SDL_AudioDeviceID device = 0;
    bool audio_initialised = false;

    // Shared with feed(); the UI thread holds the device lock for every access. The
    // libsndfile handle's read position always equals `frame`.
    sf_count_t frame = 0;
    bool playing = false;
    // The section playback returns to Start from at End, when looping; loop_end 0: off.
    sf_count_t loop_start = 0;
    sf_count_t loop_end = 0;
    // Where playback stops by itself once (a preview up to End); -1: nowhere.
    sf_count_t stop_at = -1;

    int error = kNoError;

    bool is_open() const { return file != nullptr; }

    static void SDLCALL feed(void* self, Uint8* stream, int len) {
        static_cast<Impl*>(self)->fill(stream, len);
    }

    void fill(Uint8* stream, int len) {
        const sf_count_t room = len / frame_bytes;
        sf_count_t got = 0;
        while (playing && got < room) {
            const bool looping = loop_end > loop_start;
            if (looping && (frame >= loop_end || frame < 0)) {
                if (sf_seek(file, loop_start, SEEK_SET) < 0) {
                    playing = false;
                    break;
                }
                frame = loop_start;
            }
            sf_count_t stop = looping ? loop_end : frames;
            if (stop_at >= frame && stop_at < stop) stop = stop_at;
            const sf_count_t want = std::min(room - got, stop - frame);
            sf_count_t read = 0;
            if (want > 0) {
                const std::size_t at =
                    static_cast<std::size_t>(got) * static_cast<std::size_t>(frame_bytes);
                read = as_float ? sf_readf_float(file, reinterpret_cast<float*>(stream + at), want)
                                : sf_readf_short(file, reinterpret_cast<short*>(stream + at), want);
                read = std::max<sf_count_t>(read, 0);
            }
            got += read;
            frame += read;
            if (stop_at >= 0 && frame >= stop_at && read == want) {
                stop_at = -1; // the preview's end: the player stands there
                playing = false;
                break;
            }
            if (looping && read == want && frame >= loop_end) continue; // back to Start
            // A short read means the data ended before its header said; either way
            // playback is over and the player stands at the end.
            if (read < want || frame >= frames) {
                frame = frames;
                playing = false;
            }
        }
        const std::size_t used =
            static_cast<std::size_t>(got) * static_cast<std::size_t>(frame_bytes);
        std::memset(stream + used, 0, static_cast<std::size_t>(len) - used);
    }

    // Releases whatever Open acquired, in the reverse order; safe on a half-open player.
    void release() {
        if (device != 0) {
            SDL_CloseAudioDevice(device); // waits for SDL's thread to finish
            device = 0;
        }
        if (file != nullptr) {
            sf_close(file);
            file = nullptr;
        }
        if (audio_initialised) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            audio_initialised = false;
        }
        frames = frame = 0;
        rate = channels = frame_bytes = 0;
        playing = false;
        loop_start = loop_end = 0;
        stop_at = -1;
    }

    // Opens the sound output for the open file, at the first Play. A failure leaves the
    // file open: positions and the length still work.
    void open_device(const std::string& file_name) {
        // Such a file still opens, for its length and positions and a cut; it only
        // cannot be heard.
        if (rate < kLowestRate || rate > kHighestRate) {
            fail(kCannotPlay, "Cannot play " + file_name + ": its sample rate of " +
                                  std::to_string(rate) + " Hz is outside what can be played (" +
                                  std::to_string(kLowestRate) + " to " +
                                  std::to_string(kHighestRate) + " Hz)");
        }
        std::string why;
        if (!audio_initialised) {
            audio_initialised = init_audio(why);
            if (!audio_initialised) fail(kCannotPlay, "Cannot play " + file_name + ": " + why);
        }
        // The device takes the file's own rate, channels and sample type; where the
        // hardware wants another, SDL converts behind the callback.
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = as_float ? AUDIO_F32SYS : AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(std::min(channels, 255)); // SDL refuses past 8
        want.samples = buffer_frames(rate);
        want.callback = &Impl::feed;
        want.userdata = this;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device == 0) {
            why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            audio_initialised = false;
            fail(kCannotPlay, "Cannot play " + file_name + ": " + why);
        }
        SDL_PauseAudioDevice(device, 0);
    }

    [[noreturn]] void fail(int code, const std::string& text) {
        error = code;
        throw EMCIDeviceError(text);
    }

    void require_open() {
        if (!is_open()) fail(kNotOpen, kNotOpenText);
    }

    // Moves the read position; the caller holds the device lock.
    void seek_locked(sf_count_t to, const std::string& file_name) {
        if (sf_seek(file, to, SEEK_SET) < 0) {
            // The handle's position is unknown now: stand at the end, so that the next
            // Play starts over from a fresh seek to 0.
            frame = frames;
            playing = false;
            fail(kCannotSeek, "Cannot move in " + file_name + ": " + sf_strerror(file));
        }
        frame = to;
    }

    std::int32_t ms_of(sf_count_t at) const {
        const sf_count_t ms = at * 1000 / rate;
        return static_cast<std::int32_t>(
            std::min<sf_count_t>(ms, std::numeric_limits<std::int32_t>::max()));
    }
};

MediaPlayer::MediaPlayer() : impl_(std::make_unique<Impl>()) {}

MediaPlayer::~MediaPlayer() {
    impl_->release();
}

void MediaPlayer::Open() {
    Impl& p = *impl_;
    Close();
    if (FileName.empty()) p.fail(kCannotOpen, "No wave file chosen yet");

    SF_INFO info{};
    p.file = sf_open(FileName.c_str(), SFM_READ, &info);
    if (p.file == nullptr)
        p.fail(kCannotOpen, "Cannot open " + FileName + ": " + sf_strerror(nullptr));
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        p.release();
        p.fail(kCannotOpen, "Cannot open " + FileName + ": not a wave file");
    }
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
        p.release();
        p.fail(kCannotOpen, "Cannot open " + FileName + ": the wave file's format is invalid");
    }
    p.frames = info.frames;
    p.rate = info.samplerate;
    p.channels = info.channels;
    p.as_float = wants_float(info.format);
    p.frame_bytes = p.channels * (p.as_float ? 4 : 2);
    p.error = kNoError;
}

void MediaPlayer::Close() {
    Impl& p = *impl_;
    if (!p.is_open()) return;
    p.release();
    p.error = kNoError;
}

void MediaPlayer::Play() {
    Impl& p = *impl_;
    p.require_open();
    if (p.device == 0) p.open_device(FileName);
    {
        DeviceLock lock(p.device);
        if (!p.playing) {
            if (p.frame >= p.frames) p.seek_locked(0, FileName);
            p.playing = p.frame < p.frames;
        }
    }
    p.error = kNoError;
}

void MediaPlayer::Pause() {
    Stop();
}

void MediaPlayer::Stop() {
    Impl& p = *impl_;
    p.require_open();
    {
        DeviceLock lock(p.device);
        p.playing = false;
    }
    p.error = kNoError;
}

void MediaPlayer::Rewind() {
    SetPosition(0);
}

void MediaPlayer::SetPosition(std::int32_t ms) {
    Impl& p = *impl_;
    p.require_open();
    // The first frame whose time, truncated to whole milliseconds, is `ms`, so that
    // Position reads back what was set. `Length` and beyond mean the very end.
    sf_count_t to = 0;
    if (ms >= Length())
        to = p.frames;
    else if (ms > 0)
        to = std::min<sf_count_t>((static_cast<sf_count_t>(ms) * p.rate + 999) / 1000, p.frames);
    {
        DeviceLock lock(p.device);
        p.playing = false;
        p.stop_at = -1;
        p.seek_locked(to, FileName);
    }
    p.error = kNoError;
}

void MediaPlayer::PlayUpTo(std::int32_t from_ms, std::int32_t to_ms) {
    SetPosition(from_ms);
    Impl& p = *impl_;
    {
        DeviceLock lock(p.device);
        p.stop_at =
            std::clamp<sf_count_t>(static_cast<sf_count_t>(to_ms) * p.rate / 1000, 0, p.frames);
    }
    Play();
}

std::int32_t MediaPlayer::Length() const {
    Impl& p = *impl_;
    p.require_open();
    p.error = kNoError;
    return p.ms_of(p.frames);
}

std::int32_t MediaPlayer::Position() const {
    const Impl& p = *impl_;
    if (!p.is_open()) return 0;
    DeviceLock lock(p.device);
    return p.ms_of(p.frame);
}

void MediaPlayer::SetLoop(std::int32_t start_ms, std::int32_t end_ms) {
    Impl& p = *impl_;
    if (!p.is_open()) return;
    const auto frame_of = [&p](std::int32_t ms) {
        return std::clamp<sf_count_t>(static_cast<sf_count_t>(ms) * p.rate / 1000, 0, p.frames);
    };
    const sf_count_t start = frame_of(start_ms);
    const sf_count_t end = frame_of(end_ms);
    DeviceLock lock(p.device);
    p.loop_start = start;
    p.loop_end = end > start ? end : 0;
}

void MediaPlayer::ClearLoop() {
    Impl& p = *impl_;
    DeviceLock lock(p.device);
    p.loop_start = p.loop_end = 0;
}

int MediaPlayer::Error() const {
    return impl_->error;
}

bool MediaPlayer::IsOpen() const {
    return impl_->is_open();
}

bool MediaPlayer::IsPlaying() const {
    const Impl& p = *impl_;
    if (!p.is_open()) return false;
    DeviceLock lock(p.device);
    return p.playing;
}

} // namespace trimora
