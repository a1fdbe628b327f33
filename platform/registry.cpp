#include "platform/registry.h"

#include "platform/qt_text.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace trimora {

namespace {

const char* const kOrganisation = "Veltrane";
const char* const kApplication = "Trimora";

// The group inside our store for a registry key, or nothing when the key lies outside it.
bool GroupForKey(const std::string& key, QString& group) {
    QStringList parts = FromText(key).split(u'\\', Qt::SkipEmptyParts);
    const QStringList own = {QStringLiteral("Software"), QString::fromLatin1(kOrganisation),
                             QString::fromLatin1(kApplication)};
    if (parts.size() < own.size()) return false;
    for (qsizetype i = 0; i < own.size(); ++i)
        if (parts[i].compare(own[i], Qt::CaseInsensitive) != 0) return false;
    group = parts.mid(own.size()).join(u'/');
    return true;
}

} // namespace

TRegistry::TRegistry()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QString::fromLatin1(kOrganisation),
                                            QString::fromLatin1(kApplication))) {}

TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const std::string& key, bool can_create) {
    CloseKey();
    QString group;
    if (!GroupForKey(key, group)) return false;
    if (!group.isEmpty() && !can_create &&
        !settings_->childGroups().contains(group.section(u'/', 0, 0)))
        return false;
    if (!group.isEmpty()) settings_->beginGroup(group);
    open_ = true;
    return true;
}

void TRegistry::CloseKey() {
    if (!open_) return;
    while (!settings_->group().isEmpty())
        settings_->endGroup();
    settings_->sync();
    open_ = false;
}

bool TRegistry::ValueExists(const std::string& name) {
    return open_ && settings_->contains(FromText(name));
}

std::string TRegistry::ReadString(const std::string& name) {
    if (!open_) return {};
    const QVariant value = settings_->value(FromText(name));
    if (!value.isValid()) return {};
    // The native store on Linux is an INI file, where a hand-written "a, b" reads as a
    // list: that is a value of another type, as a binary value would be in a registry.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return ToText(value.toString());
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    if (!open_) throw ERegistryException("Failed to set data for '" + name + "'");
    settings_->setValue(FromText(name), FromText(value));
    settings_->sync();
    if (settings_->status() != QSettings::NoError)
        throw ERegistryException("Failed to set data for '" + name + "'");
}

} // namespace trimora
