#include "settings.h"

#include "debuglog.h"
#include "inifile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>
#include <optional>
#include <string>

namespace strandel {
namespace {

QMutex pathLock;
QString overridePath;

bool ParseInt(const QString &text, int *out)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok || n < INT32_MIN || n > UINT32_MAX)
        return false;
    *out = int(uint32_t(n)); // a DWORD written as unsigned reads back as the same bits
    return true;
}

} // namespace

QString SettingsFilePath()
{
    QMutexLocker l(&pathLock);
    if (!overridePath.isEmpty())
        return overridePath;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir + "/Holvane/Strandel.ini";
}

void SetSettingsFilePath(const QString &path)
{
    QMutexLocker l(&pathLock);
    overridePath = path;
}

namespace {

// A line of the file as the log shows it: control bytes as hex, long lines cut.
std::string Printable(const QByteArray &line)
{
    std::string out;
    for (char c : line.left(60)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return line.size() > 60 ? out + "..." : out;
}

// The file is read once and shared: reading it again for every value made start-up parse the
// whole file once a value. A change made to the file behind our back (another process, a test
// writing it directly) is seen through its size and time stamp, and our changes not yet written
// go on top of it.
class SharedStore {
public:
    struct Found {
        bool store = false; // the file exists, or changes wait to be written into it
        std::optional<QString> value;
    };
    Found Read(const QString &name)
    {
        QMutexLocker l(&lock_);
        Refresh();
        return {exists_ || !pending_.isEmpty(), ini_.Value(name)};
    }
    // create: false writes only into a store that exists (a reader's default).
    void Write(const QString &name, const QString &value, bool create)
    {
        QMutexLocker l(&lock_);
        Refresh();
        if (!create && !exists_ && pending_.isEmpty())
            return;
        if (!ini_.SetValue(name, value))
            return; // the file says so already
        pending_.insert(name, value);
        if (batches_ == 0)
            Flush();
    }
    void BeginBatch()
    {
        QMutexLocker l(&lock_);
        ++batches_;
    }
    void EndBatch()
    {
        QMutexLocker l(&lock_);
        if (batches_ > 0 && --batches_ == 0)
            Flush();
    }

private:
    void Refresh()
    {
        const QString path = SettingsFilePath();
        if (path != path_) {
            path_ = path;
            pending_.clear();
            Load();
            return;
        }
        const QFileInfo info(path_);
        if (info.exists() != exists_ || (exists_ && (info.size() != size_ || info.lastModified() != modified_)))
            Load();
    }
    void Load()
    {
        QFile f(path_);
        exists_ = f.open(QIODevice::ReadOnly);
        const QByteArray text = exists_ ? f.readAll() : QByteArray();
        Stamp();
        ini_.Parse(text);
        for (int line : ini_.UnreadableLines())
            DebugPrint("Settings: line %d of %s cannot be read and is left as it is: %s", line, qPrintable(path_),
                       Printable(ini_.LineText(line)).c_str());
        for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
            ini_.SetValue(it.key(), it.value());
    }
    void Flush()
    {
        if (pending_.isEmpty())
            return;
        Refresh();
        const QByteArray text = ini_.Text();
        QDir().mkpath(QFileInfo(path_).absolutePath());
        // Written beside the file and renamed over it: a failure leaves the old file whole.
        QSaveFile f(path_);
        const bool written = f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
        pending_.clear();
        if (!written) {
            DebugPrint("Settings: cannot write %s", qPrintable(path_));
            Load(); // back to what the file holds
            return;
        }
        exists_ = true;
        Stamp();
    }
    void Stamp()
    {
        const QFileInfo info(path_);
        size_ = info.exists() ? info.size() : -1;
        modified_ = info.exists() ? info.lastModified() : QDateTime();
    }

    QMutex lock_;
    QString path_;
    bool exists_ = false;
    qint64 size_ = -1;
    QDateTime modified_;
    IniText ini_;
    // Changes made and not yet in the file.
    QHash<QString, QString> pending_;
    int batches_ = 0;
};

SharedStore &Store()
{
    static SharedStore store;
    return store;
}

} // namespace

SettingsBatch::SettingsBatch() { Store().BeginBatch(); }

SettingsBatch::~SettingsBatch() { Store().EndBatch(); }

int RegReadInt(const QString &name, int defaultValue)
{
    const SharedStore::Found found = Store().Read(name);
    if (!found.store)
        return defaultValue;
    int value = 0;
    if (found.value && ParseInt(*found.value, &value))
        return value;
    if (found.value)
        DebugPrint("Settings: \"%s\" is no integer, using %d", qPrintable(name), defaultValue);
    Store().Write(name, QString::number(defaultValue), false);
    return defaultValue;
}

void RegWriteInt(const QString &name, int value) { Store().Write(name, QString::number(value), true); }

QString RegReadString(const QString &name, const QString &defaultValue, int maxLength)
{
    const SharedStore::Found found = Store().Read(name);
    if (!found.value)
        return defaultValue;
    if (found.value->size() > maxLength) {
        DebugPrint("Settings: \"%s\" of %lld characters is over %d, using the default", qPrintable(name),
                   static_cast<long long>(found.value->size()), maxLength);
        return defaultValue;
    }
    return *found.value;
}

void RegWriteString(const QString &name, const QString &value) { Store().Write(name, value, true); }

} // namespace strandel
