#pragma once
// The program's settings file as the window, app and platform tests see it: where
// QSettings keeps it for the user (under the test's XDG_CONFIG_HOME), written as an
// earlier run or another program left it, and one value read back as the program would.
#include <QSettings>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <string>

namespace trimora::test {

inline std::string SettingsFile() {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/Veltrane/Trimora.conf")
        .toStdString();
}

// Replaces the settings file with `text`, creating its folder when needed.
inline void StoreSettings(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(SettingsFile()).parent_path());
    std::ofstream(SettingsFile(), std::ios::binary) << text;
}

// A stored value as text, or "<missing>".
inline std::string Setting(const char* name) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Trimora");
    return settings.value(name, "<missing>").toString().toStdString();
}

// No settings file, and none of its values cached in this process.
inline void RemoveSettings() {
    std::filesystem::remove(SettingsFile());
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Trimora").clear();
}

} // namespace trimora::test
