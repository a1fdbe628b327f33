#pragma once
// The controls only the splash and the about box use: a picture, a group box and a
// static text. They keep the names and class names of the other controls, so the same
// form code can find them; neither window has a language file, so nothing depends on
// their order.
#include "platform/forms.h"

#include <QFont>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <string>

namespace trimora {

// A picture, shown at its own size: from the top left corner and clipped to the control,
// or centred in it. It has no window of its own, as a picture control had none.
class TImage : public QWidget, public TControl {
  public:
    // Placed on parent (a panel, say) when given, otherwise on the form.
    TImage(TForm* form, const std::string& name, QWidget* parent = nullptr);

    // Reads the picture. A picture that cannot be decoded (a missing image format plugin,
    // a damaged file) is an error of the program's build, raised as an Exception.
    void LoadPicture(const QString& path);
    const QImage& Picture() const { return picture_; }
    bool Center() const { return center_; }
    void SetCenter(bool center);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
    bool center_ = false;
};

// A framed group of controls with a caption in its frame.
class TGroupBox : public QGroupBox, public TControl {
  public:
    TGroupBox(TForm* form, const std::string& name);
    std::string Caption() const override;
    void SetCaption(const std::string& caption) override;
};

// A caption in a window of its own.
class TStaticText : public QLabel, public TControl {
  public:
    TStaticText(TForm* form, const std::string& name, QWidget* parent = nullptr);
    std::string Caption() const override { return caption_; }
    void SetCaption(const std::string& caption) override;

  private:
    std::string caption_;
};

} // namespace trimora
