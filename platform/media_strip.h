#pragma once
// The media-player strip of a form: Play, Pause and Stop buttons over a player it owns.
// One tab stop: it focuses Play, the arrow keys move along, Space and Enter press.
// The buttons act on the player directly; a command the player refuses (nothing open)
// goes to the application's exception event like any handler's error. The window reaches
// the player itself through Player() for everything else (open, seek, position).
#include "platform/controls.h"
#include "platform/media/media_player.h"

#include <QWidget>

class QToolButton;

namespace trimora {

class TMediaPlayer : public QWidget, public TControl {
  public:
    TMediaPlayer(TForm* form, const std::string& name);
    ~TMediaPlayer() override;

    MediaPlayer& Player() { return player_; }
    const MediaPlayer& Player() const { return player_; }

    // Runs after a button press has been carried out (the window's "notify" hook).
    TNotifyEvent OnNotify;
    // The key that plays and pauses, shown in the Play and Pause buttons' tooltips.
    void SetPlayPauseKeyText(const std::string& key);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Button { Play, Pause, Stop };
    QToolButton* AddButton(Button button);
    void Press(Button button);

    MediaPlayer player_;
    QToolButton* buttons_[3] = {};
};

} // namespace trimora
