#pragma once
// The media player behind the main window's player strip: opens one wave file, plays it
// from a position, and reports positions and lengths in milliseconds. Its calls are
// synchronous and made from the UI thread only; the sound is fed from the audio
// system's own thread. Plain C++ interface: no Qt, SDL or libsndfile in this header.
//
// Main header of trimora_media. Not a widget: the player strip (platform/media_strip.h)
// shows and drives it.
#include "platform/core/exception.h"

#include <cstdint>
#include <memory>
#include <string>

namespace trimora {

// A failed player command, with a text a user can read.
class EMCIDeviceError : public Exception {
  public:
    using Exception::Exception;
};

class MediaPlayer {
  public:
    MediaPlayer();
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    std::string FileName; // the file Open opens

    // Closes whatever is open, then opens FileName. Throws EMCIDeviceError with a
    // readable text when the file cannot be opened. No sound output is needed for this:
    // the length and positions work without one.
    void Open();
    void Close(); // nothing open: does nothing
    // These throw EMCIDeviceError("No MCI device open") when nothing is open.
    // From the current position; at the very end, from 0; returns at once. Opens the sound
    // output on the first call and throws "Cannot play <file>: <reason>" when there is
    // none; the file stays open.
    void Play();
    void Pause();
    void Stop();
    void Rewind();                     // to 0
    void SetPosition(std::int32_t ms); // moves there and leaves the player stopped
    // Plays from one position and stops by itself at the other (a preview of a section's
    // last seconds); any other seek drops that stop.
    void PlayUpTo(std::int32_t from_ms, std::int32_t to_ms);
    std::int32_t Length() const;
    // The current position; 0 when nothing is open.
    std::int32_t Position() const;
    // While a loop is set, playback that reaches end_ms goes on from start_ms at once,
    // within the same buffer. An end not after the start means no loop. Ignored with
    // nothing open; Open and Close clear it.
    void SetLoop(std::int32_t start_ms, std::int32_t end_ms);
    void ClearLoop();
    // The result of the last command: 0 for success.
    int Error() const;

    bool IsOpen() const;
    bool IsPlaying() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace trimora
