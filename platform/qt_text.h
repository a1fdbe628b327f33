#pragma once
// The one crossing between our strings and Qt's: our std::string texts are UTF-8 (file
// names included), Qt's QString is UTF-16. Only the platform layer and the windows built
// on it use this; Qt-free code never sees a QString.
#include <QString>

#include <string>

namespace trimora {

inline QString FromText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToText(const QString& text) {
    return text.toUtf8().toStdString();
}

} // namespace trimora
