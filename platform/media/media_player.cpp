// Placeholder until the SDL2 player lands: keeps the state, plays nothing.
#include "platform/media/media_player.h"

namespace trimora {

struct MediaPlayer::Impl {
    bool open = false;
    int error = 0;
};

MediaPlayer::MediaPlayer() : impl_(std::make_unique<Impl>()) {}
MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::Open() { throw EMCIDeviceError("Playback is not available in this build"); }
void MediaPlayer::Close() { impl_->open = false; }
void MediaPlayer::Play() { throw EMCIDeviceError("No MCI device open"); }
void MediaPlayer::Pause() { throw EMCIDeviceError("No MCI device open"); }
void MediaPlayer::Stop() { throw EMCIDeviceError("No MCI device open"); }
void MediaPlayer::Rewind() { throw EMCIDeviceError("No MCI device open"); }
void MediaPlayer::SetPosition(std::int32_t) { throw EMCIDeviceError("No MCI device open"); }
std::int32_t MediaPlayer::Length() const { throw EMCIDeviceError("No MCI device open"); }
std::int32_t MediaPlayer::Position() const { return 0; }
int MediaPlayer::Error() const { return impl_->error; }
bool MediaPlayer::IsOpen() const { return impl_->open; }
bool MediaPlayer::IsPlaying() const { return false; }

} // namespace trimora
