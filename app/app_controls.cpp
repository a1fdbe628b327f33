/*
 * Implements the picture, group box and static text controls. Each constructor puts its widget on
 * the given parent or on the form and registers it with TControl under its name and class name.
 * Captions go through FromText and ToText to and from the toolkit's strings.
 */
#include "app/app_controls.h"

#include "platform/core/exception.h"
#include "platform/qt_text.h"

#include <QImageReader>
#include <QPainter>

namespace trimora {

TImage::TImage(TForm* form, const std::string& name, QWidget* parent)
    : QWidget(parent ? parent : form), TControl(this, form, name, "TImage", false) {}

void TImage::LoadPicture(const QString& path) {
    QImageReader reader(path);
    QImage picture = reader.read();
    // The check comes before the assignment, so a failed read keeps the previous picture.
    if (picture.isNull())
        throw Exception("Cannot read the picture " + path.toStdString() + ": " +
                        reader.errorString().toStdString());
    picture_ = std::move(picture);
    update();
}

void TImage::SetCenter(bool center) {
    center_ = center;
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    // Never scaled: a picture larger than the control is clipped, a smaller one leaves
    // the background around it showing.
    const QPoint at =
        center_ ? QPoint((width() - picture_.width()) / 2, (height() - picture_.height()) / 2)
                : QPoint(0, 0);
    painter.drawImage(at, picture_);
}

TGroupBox::TGroupBox(TForm* form, const std::string& name)
    : QGroupBox(form), TControl(this, form, name, "TGroupBox", true) {}

std::string TGroupBox::Caption() const {
    return ToText(title());
}

void TGroupBox::SetCaption(const std::string& caption) {
    setTitle(FromText(caption));
}

TStaticText::TStaticText(TForm* form, const std::string& name, QWidget* parent)
    : QLabel(parent ? parent : form), TControl(this, form, name, "TStaticText", true) {
    setTextFormat(Qt::PlainText);
}

void TStaticText::SetCaption(const std::string& caption) {
    caption_ = caption;
    setText(FromText(caption));
}

} // namespace trimora
