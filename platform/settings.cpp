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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace strandel {
namespace {

QMutex pathLock;
QString overridePath;

QMutex sinkLock;
SettingsNoticeSink noticeSink;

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

void SetSettingsNoticeSink(SettingsNoticeSink sink)
{
    QMutexLocker l(&sinkLock);
    noticeSink = std::move(sink);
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

// A file the operator made read-only stays as it is. Its mode bits say so, not access(): root may
// write any file, and the file would be replaced by one the operator can write.
bool IsReadOnly(const struct stat &st)
{
    if (st.st_uid == ::geteuid())
        return (st.st_mode & S_IWUSR) == 0;
    if (::geteuid() == 0)
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; // another's file that nobody may write
    bool group = st.st_gid == ::getegid();
    if (!group) {
        gid_t groups[256];
        const int n = ::getgroups(int(std::size(groups)), groups);
        group = std::find(groups, groups + std::max(n, 0), st.st_gid) != groups + std::max(n, 0);
    }
    return (st.st_mode & (group ? S_IWGRP : S_IWOTH)) == 0;
}

void Tell(const QString &text)
{
    SettingsNoticeSink sink;
    {
        QMutexLocker l(&sinkLock);
        sink = noticeSink;
    }
    if (sink)
        sink(text);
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
        QString notice;
        {
            QMutexLocker l(&lock_);
            Refresh();
            if (!create && !exists_ && pending_.isEmpty())
                return;
            if (!ini_.SetValue(name, value))
                return; // the file says so already
            pending_.insert(name, value);
            ownPending_ = ownPending_ || create;
            if (batches_ == 0)
                notice = Flush();
        }
        // Outside the lock: the operator is told in a window, and its owner may read settings.
        if (!notice.isEmpty())
            Tell(notice);
    }
    void BeginBatch()
    {
        QMutexLocker l(&lock_);
        ++batches_;
    }
    void EndBatch()
    {
        QString notice;
        {
            QMutexLocker l(&lock_);
            if (batches_ > 0 && --batches_ == 0)
                notice = Flush();
        }
        if (!notice.isEmpty())
            Tell(notice);
    }

private:
    void Refresh()
    {
        const QString path = SettingsFilePath();
        if (path != path_) {
            path_ = path;
            pending_.clear();
            ownPending_ = false;
            told_ = false;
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
    // Writes the changes made; on failure they stay in memory for the session, to be written
    // with the next change. Returns what the operator is to be told: the first failure while
    // changes of their own wait, until a write succeeds again.
    QString Flush()
    {
        if (pending_.isEmpty())
            return {};
        Refresh();
        const QString why = WriteFile();
        if (why.isEmpty()) {
            pending_.clear();
            ownPending_ = false;
            told_ = false;
            exists_ = true;
            Stamp();
            return {};
        }
        DebugPrint("Settings: cannot write %s: %s", qPrintable(path_), qPrintable(why));
        if (told_ || !ownPending_)
            return {}; // a reader's default alone is no change of the operator's
        told_ = true;
        return QStringLiteral("The settings cannot be saved to %1: %2.\nChanges are kept while the program runs.")
            .arg(QDir::toNativeSeparators(QDir::cleanPath(path_)), why);
    }
    // Why the file could not be written, or nothing.
    QString WriteFile()
    {
        const QByteArray native = QFile::encodeName(path_);
        struct stat st = {};
        const bool existed = ::stat(native.constData(), &st) == 0;
        if (existed && S_ISREG(st.st_mode) && IsReadOnly(st))
            return QStringLiteral("the file is read-only");
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::path(native.toStdString()).parent_path();
        if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
            std::filesystem::create_directories(folder, error);
            if (error)
                return QStringLiteral("the folder %1 cannot be made (%2)")
                    .arg(QDir::toNativeSeparators(QFile::decodeName(folder.c_str())),
                         QString::fromLocal8Bit(error.message()));
        }
        const QByteArray text = ini_.Text();
        // Written beside the file and renamed over it: a failure leaves the old file whole. The new
        // file takes the old one's owner where it may (root writing an operator's file) and its
        // mode bits as they are (Qt's own copy adds the owner's write bit where root may write, and
        // drops the set-group bit).
        QSaveFile f(path_);
        if (!f.open(QIODevice::WriteOnly))
            return f.errorString();
        if (existed && S_ISREG(st.st_mode)) {
            [[maybe_unused]] const int owned = ::fchown(f.handle(), st.st_uid, st.st_gid);
            if (::fchmod(f.handle(), st.st_mode & 07777) != 0)
                return QString::fromLocal8Bit(std::strerror(errno));
        }
        if (f.write(text) != text.size() || !f.commit())
            return f.errorString();
        return {};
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
    // One of them is the operator's (not only a reader's default).
    bool ownPending_ = false;
    // The operator heard of a failure that no write has mended since.
    bool told_ = false;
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
