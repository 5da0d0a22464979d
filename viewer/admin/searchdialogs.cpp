/*
 * Builds the viewer's search dialogs and the copy dialog. There is a time search over a recorder's
 * disk index or a folder of .dvr files, event, block and log searches paged by time, and a copy of
 * a time span from the recorder. SearchDialogBase supplies the field grid, the result list, the
 * message line, Play and Cancel. It keeps each row's raw entry bytes in the hidden column 0 and
 * sends commands only while the view is logged in. Replies reach the dialogs from outside, one
 * entry per call: AddIndexEntry for disk headers, and AddEventEntry, AddBlockEntry or AddLogEntry
 * through PagedSearch::AddEntry. SetHddMap turns the recorder's disk bitmap into the disk list and
 * the codes the requests carry. Recorder times are seven bytes: century, year, month, day, hour,
 * minute, second.
 */
#include "viewer/admin/searchdialogs.h"

#include "platform/debuglog.h"
#include "platform/endian.h"
#include "platform/settings.h"
#include "viewer/base/global.h"
#include "viewer/base/recordpath.h"
#include "viewer/controls/dtedit.h"
#include "viewer/controls/selcal.h"
#include "viewer/protocol/dvrwincore.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>

namespace strandel {

namespace {

// Byte offsets of the start and end recorder times inside a disk header, read for index rows, file
// rows, the scroll span and the no-span test.
constexpr int kStartTimeOffset = 63;
constexpr int kEndTimeOffset = 182;
// Column 0 of every row keeps the entry's raw bytes under this role as a QByteArray.
constexpr int kEntryRole = Qt::UserRole;

// The text of the seven-byte recorder time at p, as TimeText formats it.
QString TimeAt(const uint8_t *p) { return QString::fromStdString(TimeText(ReadRecorderTime(p))); }

// The first request of a search: century and year 0xFF ask for the oldest entries.
constexpr uint8_t kOldest[kRecorderTimeSize] = {0xFF, 0xFF, 0, 0, 0, 0, 0};

// Borrows the array's storage as bytes; the pointer is good only while the array lives unchanged.
const uint8_t *Bytes(const QByteArray &a) { return reinterpret_cast<const uint8_t *>(a.constData()); }

// The edit's current value decoded like any recorder time; invalid when the edit holds no valid
// date and time.
QDateTime EditTime(const TDateTimeEdit *edit)
{
    uint8_t rt[kRecorderTimeSize];
    edit->GetDateTime(rt);
    return RecorderDateTimeValue(rt);
}

// A header whose start and end are both seven zero bytes: its writer never closed the file.
bool NoSpan(const char *header)
{
    // Only the two seven-byte time fields are compared, so the header must reach at least seven
    // bytes past kEndTimeOffset; the callers pass full kDiskHeaderSize copies.
    static const uint8_t zero[kRecorderTimeSize] = {};
    return std::memcmp(header + kStartTimeOffset, zero, sizeof zero) == 0 &&
           std::memcmp(header + kEndTimeOffset, zero, sizeof zero) == 0;
}

// Local time, used to stamp the log request message.
QString NowText() { return QDateTime::currentDateTime().toString("yyyy/MM/dd hh:mm:ss"); }

} // namespace

// An invalid QDateTime comes back for any impossible field. For example, kOldest's 0xFF century
// and year read as -1 and -1, giving year -101, which fails the year test. A month byte above 127
// reads as negative and fails as well.
QDateTime RecorderDateTimeValue(const uint8_t *rt)
{
    // Each byte read as a signed value, as the recorder's own tools do.
    const int year = int8_t(rt[0]) * 100 + int8_t(rt[1]);
    const QDate date{year, int(int8_t(rt[2])), int(int8_t(rt[3]))};
    const QTime time{int(int8_t(rt[4])), int(int8_t(rt[5])), int(int8_t(rt[6]))};
    if (year < 1 || !date.isValid() || !time.isValid())
        return {};
    // Taken as UTC, so adding scroll or copy seconds never crosses a daylight-saving shift.
    return QDateTime(date, time, Qt::UTC);
}

// Replaces only the four date bytes and keeps the edit's time of day. Year 1234 goes in as century
// 12 and year 34. An invalid date or a year outside 1..9999 leaves the edit as it was.
void SetEditDate(TDateTimeEdit *edit, const QDate &date)
{
    if (!edit || !date.isValid() || date.year() < 1 || date.year() > 9999)
        return;
    uint8_t rt[kRecorderTimeSize];
    edit->GetDateTime(rt);
    rt[0] = uint8_t(date.year() / 100);
    rt[1] = uint8_t(date.year() % 100);
    rt[2] = uint8_t(date.month());
    rt[3] = uint8_t(date.day());
    edit->SetDateTime(rt);
}

// Whole seconds from start to end. It is nullopt when either time is invalid or the span passes
// INT_MAX seconds, and 0 when the end is not after the start.
std::optional<int> ScrollSeconds(const uint8_t *start, const uint8_t *end)
{
    const QDateTime a = RecorderDateTimeValue(start), b = RecorderDateTimeValue(end);
    if (!a.isValid() || !b.isValid())
        return std::nullopt;
    // Both times are whole seconds, so the extra 200 ms never changes the truncated quotient. An
    // end 90 s after the start gives 90200 ms and hence 90, and an end equal to the start gives
    // 200 ms and hence 0.
    const qint64 ms = a.msecsTo(b.addMSecs(200));
    if (ms <= 0)
        return 0;
    if (ms / 1000 > INT_MAX)
        return std::nullopt;
    return int(ms / 1000);
}

// ---- Shared

SearchDialogBase::SearchDialogBase(QWidget *owner, DvrServices *view, const QString &caption,
                                   const QStringList &columns)
    : QDialog(owner), view_(view)
{
    // Lays out the frame the subclasses fill: the field grid on top through AddField, the result
    // list, a hidden message line, then Play and Cancel at the right of the button row. Subclasses
    // insert their own widgets into that row.
    setWindowTitle(caption);
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    fields_ = new QGridLayout;
    layout->addLayout(fields_);
    lstResult = new QTreeWidget(this);
    lstResult->setObjectName("lstResult");
    lstResult->setRootIsDecorated(false);
    lstResult->setUniformRowHeights(true);
    lstResult->setAllColumnsShowFocus(true);
    // A hidden first column whose caption stays empty, then the dialog's own columns.
    lstResult->setColumnCount(int(columns.size()) + 1);
    // Rows therefore pass one text more than the dialog's columns; the first text is hidden and is
    // either empty or the file name of a listed recording.
    lstResult->setHeaderLabels(QStringList{QString()} + columns);
    lstResult->setColumnHidden(0, true);
    // Every visible column as wide as its widest text; the last takes what is left.
    QHeaderView *header = lstResult->header();
    header->setStretchLastSection(true);
    for (int i = 1; i < lstResult->columnCount(); ++i)
        header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    layout->addWidget(lstResult, 1);
    pnlMsg = new QLabel(this);
    pnlMsg->setObjectName("pnlMsg");
    pnlMsg->setWordWrap(true);
    pnlMsg->hide();
    layout->addWidget(pnlMsg);
    auto *buttons = new QHBoxLayout;
    buttons_ = buttons;
    btnPlay = new QPushButton("Play", this);
    btnPlay->setObjectName("btnPlay");
    // Play stays off until a row is selected, unless a subclass turns selection handling off.
    btnPlay->setEnabled(false);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch(1);
    buttons->addWidget(btnPlay);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnPlay, &QPushButton::clicked, this, [this] { OnPlay(); });
    // Cancel ends with result 2, while Play in the subclasses ends with 1.
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(2); });
    // With selectEnablesPlay_ cleared, as in the log search, choosing a row neither enables Play
    // nor reaches OnRowSelected.
    connect(lstResult, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item && selectEnablesPlay_) {
            btnPlay->setEnabled(true);
            OnRowSelected();
        }
    });
    connect(lstResult, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click plays only a row that carries entry bytes.
        if (doubleClickPlays_ && SelectedEntry())
            OnPlay();
    });
}

// Puts the label right-aligned at column and the field at column + 1. An empty label still puts
// the field at column + 1 and leaves column empty.
void SearchDialogBase::AddField(const QString &label, QWidget *field, int row, int column)
{
    if (!label.isEmpty()) {
        auto *l = new QLabel(label, this);
        l->setBuddy(field);
        fields_->addWidget(l, row, column, Qt::AlignRight);
    }
    fields_->addWidget(field, row, column + 1);
}

void SearchDialogBase::AddDiskList(int row, int column)
{
    edtHdd = new QComboBox(this);
    edtHdd->setObjectName("edtHdd");
    // Grows with the disk names the map brings.
    edtHdd->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A placeholder row until SetHddMap replaces the list with the recorder's disks.
    edtHdd->addItem(" HDD ");
    edtHdd->setCurrentIndex(0);
    AddField("Hdd", edtHdd, row, column);
}

QComboBox *SearchDialogBase::AddChannelList(int row, int column)
{
    auto *box = new QComboBox(this);
    box->setObjectName("edtCh");
    box->addItem(" All ");
    // The row index is the channel number sent in requests: row 0 is all channels and row k is
    // channel k. Without a view, or with a count outside 0..16, only the clamped number of channel
    // rows is added.
    const int n = view_ ? std::clamp(view_->GetChannelCount(), 0, 16) : 0;
    for (int k = 1; k <= n; ++k)
        box->addItem("Ch " + QString::number(k));
    box->setCurrentIndex(0);
    AddField("Ch", box, row, column);
    return box;
}

// The button only fills the edit's date; the time of day stays as typed. Its width fits the three
// dots plus 16 pixels.
QPushButton *SearchDialogBase::AddCalendarButton(TDateTimeEdit *edit, int row, int column)
{
    auto *button = new QPushButton("...", this);
    button->setToolTip("Calendar");
    button->setFixedWidth(button->fontMetrics().horizontalAdvance("...") + 16);
    fields_->addWidget(button, row, column);
    connect(button, &QPushButton::clicked, this, [this, edit] {
        // The program's calendar when the main window is there, else the control itself.
        if (MainServices *main = GetMainServices()) {
            if (const auto date = main->SelectDate(QDate::currentDate(), this))
                SetEditDate(edit, *date);
            return;
        }
        // The fallback calendar is made, run modally and deleted on every press; only an accepted
        // result (1) writes the date.
        auto *cal = new TfrmSelCal(this);
        cal->edtCal->setSelectedDate(QDate::currentDate());
        if (cal->exec() == 1)
            SetEditDate(edit, cal->edtCal->selectedDate());
        delete cal;
    });
    return button;
}

// The map is 16 bytes, one bit per disk, most significant bit first. Rows 0 and 1 are Normal (code
// 0) and Backup (code 1), and each set disk i adds a row with code i + 2. For example, map[0] =
// 0xA0 sets disks 0 and 2, giving " R-Hdd " with code 2 and " Hdd 2 " with code 4.
void SearchDialogBase::SetHddMap(const uint8_t *map)
{
    if (!edtHdd || !map)
        return;
    // Blocked so the refill does not send a disk index request or restart a search through
    // currentIndexChanged.
    const QSignalBlocker quiet(edtHdd);
    edtHdd->clear();
    diskCodes_.fill(0);
    edtHdd->addItem(" Normal ");
    edtHdd->addItem(" Backup ");
    diskCodes_[1] = 1;
    for (int i = 0; i < 128; ++i) {
        if (!(map[i / 8] & (0x80 >> (i % 8))))
            continue;
        diskCodes_[size_t(edtHdd->count())] = uint8_t(i + 2);
        edtHdd->addItem(i == 0 ? QString(" R-Hdd ") : " Hdd " + QString::number(i));
    }
    edtHdd->setCurrentIndex(0);
}

// The code of the chosen disk row, or 0 when there is no disk list or no chosen row.
uint8_t SearchDialogBase::GetDiskCode() const
{
    if (!edtHdd)
        return 0;
    const int row = edtHdd->currentIndex();
    return row >= 0 && row < int(diskCodes_.size()) ? diskCodes_[size_t(row)] : 0;
}

int SearchDialogBase::RowCount() const { return lstResult->topLevelItemCount(); }

// The bytes are copied into selected_, so the returned pointer stays good until the next call. It
// is null with no current row or a row without bytes.
const QByteArray *SearchDialogBase::SelectedEntry() const
{
    QTreeWidgetItem *item = lstResult->currentItem();
    if (!item)
        return nullptr;
    selected_ = item->data(0, kEntryRole).toByteArray();
    return selected_.isEmpty() ? nullptr : &selected_;
}

// The selected entry's start plus position seconds; with position 90, the start plus one minute
// and thirty seconds.
QDateTime SearchDialogBase::ScrolledTime(int position) const
{
    const QByteArray *entry = SelectedEntry();
    if (!entry)
        return {};
    const QDateTime start = RecorderDateTimeValue(Bytes(*entry) + kStartTimeOffset);
    if (!start.isValid()) {
        DebugPrint("Invalid Time\n");
        return {};
    }
    return start.addSecs(position);
}

QByteArray SearchDialogBase::EntryAt(int row) const
{
    QTreeWidgetItem *item = lstResult->topLevelItem(row);
    return item ? item->data(0, kEntryRole).toByteArray() : QByteArray();
}

QString SearchDialogBase::TextAt(int row, int column) const
{
    QTreeWidgetItem *item = lstResult->topLevelItem(row);
    return item ? item->text(column) : QString();
}

QTreeWidgetItem *SearchDialogBase::AddRow(const QStringList &texts, const uint8_t *entry, int size)
{
    auto *item = new QTreeWidgetItem(texts);
    item->setData(0, kEntryRole, QByteArray(reinterpret_cast<const char *>(entry), size));
    lstResult->addTopLevelItem(item);
    // The first row is made current on every add, so the selection stays at the top. Only the
    // first row after a clear changes it, and so fires currentItemChanged and OnRowSelected.
    lstResult->setCurrentItem(lstResult->topLevelItem(0));
    return item;
}

void SearchDialogBase::ClearRows()
{
    lstResult->clear();
    // Play goes off only where selection drives it; the log's Save Log stays on.
    if (selectEnablesPlay_)
        btnPlay->setEnabled(false);
}

void SearchDialogBase::SetScrollSpan(QScrollBar *bar, const uint8_t *header)
{
    const uint8_t *start = header + kStartTimeOffset, *end = header + kEndTimeOffset;
    const auto seconds = ScrollSeconds(start, end);
    // When a time cannot be read, the bar keeps its old range and the edit is not touched.
    if (!seconds && (!RecorderDateTimeValue(start).isValid() || !RecorderDateTimeValue(end).isValid())) {
        DebugPrint("Invalid Time\n");
        return;
    }
    // A span beyond the bar's range cannot be scrolled: the start alone stays choosable.
    if (!seconds)
        ShowMessage("The span is too long for the scroll bar.");
    // Blocked so resetting the value to 0 does not rewrite the edit through scrSearchChange.
    const QSignalBlocker quiet(bar);
    bar->setRange(0, seconds.value_or(0));
    bar->setValue(0);
}

void SearchDialogBase::ShowMessage(const QString &text)
{
    pnlMsg->setText(text);
    // An empty text hides the line again.
    pnlMsg->setVisible(!text.isEmpty());
}

bool SearchDialogBase::CanSend()
{
    if (!view_ || !view_->IsLoggedIn()) {
        ShowMessage("Not connected to the recorder: nothing was sent.");
        return false;
    }
    return true;
}

// Fails with the reason shown either when no login exists or when the view cannot send the
// command.
bool SearchDialogBase::Send(uint8_t cmd, const uint8_t *data, int length)
{
    if (!CanSend())
        return false;
    if (!view_->SendCommand(cmd, data, length)) {
        ShowMessage("The request could not be sent to the recorder.");
        return false;
    }
    return true;
}

void SearchDialogBase::SetModalResult(int result)
{
    // A shown dialog closes with the result; a hidden one only records it for a later result()
    // read.
    if (isVisible())
        done(result);
    else
        setResult(result);
}

// ---- Search and Next

PagedSearch::PagedSearch(QWidget *owner, DvrServices *view, const QString &caption, const QStringList &columns,
                         int entrySize, int timeOffset)
    : SearchDialogBase(owner, view, caption, columns), entrySize_(entrySize), timeOffset_(timeOffset)
{
    // Adds the time field, its calendar, Search and Next on row 1. The running count sits at the
    // far left of the button row.
    edtSearch = new TDateTimeEdit(this);
    edtSearch->setObjectName("edtSearch");
    AddField("Time", edtSearch, 1, 0);
    btnCal = AddCalendarButton(edtSearch, 1, 2);
    btnCal->setObjectName("btnCal");
    btnSearch = new QPushButton("Search", this);
    btnSearch->setObjectName("btnSearch");
    btnNext = new QPushButton("Next", this);
    btnNext->setObjectName("btnNext");
    btnNext->setEnabled(false);
    fields_->addWidget(btnSearch, 1, 3);
    fields_->addWidget(btnNext, 1, 4);
    fields_->setColumnStretch(6, 1);
    lblCnt = new QLabel("0", this);
    lblCnt->setObjectName("lblCnt");
    static_cast<QHBoxLayout *>(buttons_)->insertWidget(0, lblCnt);
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
}

void PagedSearch::BeforeSearch()
{
    // Play and Next come back only with the reply's rows.
    btnPlay->setEnabled(false);
    btnNext->setEnabled(false);
}

bool PagedSearch::SearchAt(const uint8_t *time)
{
    // A dropped link sends nothing and keeps the rows.
    if (!CanSend())
        return false;
    // Rows, count and message are reset only once the link check passed; if the send itself then
    // fails, the list is empty and the send error shows.
    ClearRows();
    count_ = 0;
    lblCnt->setText("0");
    ShowMessage(QString());
    const std::vector<uint8_t> request = Request(time);
    return Send(Command(), request.data(), int(request.size()));
}

void PagedSearch::btnSearchClick()
{
    BeforeSearch();
    uint8_t time[kRecorderTimeSize];
    edtSearch->GetDateTime(time);
    SearchAt(time);
}

void PagedSearch::btnNextClick()
{
    // Next asks again from the time stored in the last row's entry, at timeOffset_: byte 2 for
    // events and byte 1 for blocks and logs.
    const int n = RowCount();
    if (n == 0)
        return;
    const QByteArray last = EntryAt(n - 1);
    // A last entry too short to hold its time sends nothing.
    if (last.size() < timeOffset_ + kRecorderTimeSize)
        return;
    uint8_t time[kRecorderTimeSize];
    std::memcpy(time, last.constData() + timeOffset_, sizeof time);
    SearchAt(time);
}

void PagedSearch::SearchFromOldest()
{
    BeforeSearch();
    // The oldest entries are asked for first, and then the edit is set to now for the operator's
    // own Search.
    SearchAt(kOldest);
    edtSearch->SetDateTime(QDateTime::currentDateTime());
}

void PagedSearch::showEvent(QShowEvent *e)
{
    SearchDialogBase::showEvent(e);
    // The first search runs on the first show only, not each time the dialog is shown again.
    if (shown_)
        return;
    shown_ = true;
    SearchFromOldest();
}

void PagedSearch::AddEntry(const uint8_t *payload, size_t length, QStringList texts)
{
    // One entry per reply, however long; a reply shorter than its entry adds nothing.
    if (!payload || length < size_t(entrySize_))
        return;
    // The hidden first column stays empty, then the running number, then the subclass's texts.
    texts.prepend(QString::number(count_ + 1));
    texts.prepend(QString());
    AddRow(texts, payload, entrySize_);
    ++count_;
    lblCnt->setText(QString::number(count_));
    lstResult->setFocus();
    // Next is offered after each entry, as more may follow from the last one's time.
    btnNext->setEnabled(true);
}

// ---- Time search

TfrmTimeSearch::TfrmTimeSearch(QWidget *owner, DvrKind kind, DvrServices *view)
    : SearchDialogBase(owner, view, "Time Search", {"No", "Start", "End", "File name"}), kind_(kind)
{
    setObjectName("frmTimeSearch");
    lstResult->setObjectName("lstTime");
    edtCh = AddChannelList(0, 0);
    AddDiskList(0, 2);
    edtSearch = new TDateTimeEdit(this);
    edtSearch->setObjectName("edtSearch");
    AddField("Time", edtSearch, 1, 0);
    btnCal = AddCalendarButton(edtSearch, 1, 2);
    btnCal->setObjectName("btnCal");
    fields_->setColumnStretch(5, 1);
    // Its range is set per selected row to that row's span in seconds: one step is a second and
    // one page a minute.
    scrSearch = new QScrollBar(Qt::Horizontal, this);
    scrSearch->setObjectName("scrSearch");
    scrSearch->setRange(0, 0);
    scrSearch->setSingleStep(1);
    scrSearch->setPageStep(60);
    fields_->addWidget(scrSearch, 2, 0, 1, 6);
    btnDir = new QPushButton("Folder Select", this);
    btnDir->setObjectName("btnDir");
    static_cast<QHBoxLayout *>(buttons_)->insertWidget(0, btnDir);
    // A file carries its own channels and area.
    const bool file = kind_ == DvrKind::RecordedFile;
    btnDir->setVisible(file);
    edtCh->setEnabled(!file);
    edtHdd->setEnabled(!file);
    resize(720, 480);
    // A recorder's disk change clears the rows and asks for that disk's index. The request is the
    // disk code followed by a zero byte.
    connect(edtHdd, &QComboBox::currentIndexChanged, this, [this] {
        if (kind_ == DvrKind::RecordedFile)
            return;
        ClearRows();
        ShowMessage(QString());
        const uint8_t request[2] = {GetDiskCode(), 0};
        Send(DvrCmdDiskIndex, request, 2);
    });
    connect(scrSearch, &QScrollBar::valueChanged, this, [this](int v) { scrSearchChange(v); });
    // The main window's folder browser is used when there, else Qt's own. A cancelled choice
    // leaves the list as it was.
    connect(btnDir, &QPushButton::clicked, this, [this] {
        QString dir;
        if (MainServices *main = GetMainServices()) {
            if (const auto chosen = main->BrowseForFolder(folder_.toStdString(), this))
                dir = QString::fromStdString(*chosen);
        } else {
            dir = QFileDialog::getExistingDirectory(this, "Folder Select", folder_);
        }
        if (dir.isEmpty())
            return;
        btnPlay->setEnabled(false);
        DebugPrint("%s\n", dir.toLocal8Bit().constData());
        ListFolder(dir);
        lstResult->setFocus();
    });
}

void TfrmTimeSearch::showEvent(QShowEvent *e)
{
    SearchDialogBase::showEvent(e);
    if (shown_)
        return;
    shown_ = true;
    // A recorder's index of the Normal disk (code 0) is asked for on the first show.
    if (kind_ != DvrKind::RecordedFile) {
        const uint8_t request[2] = {0, 0};
        Send(DvrCmdDiskIndex, request, 2);
        return;
    }
    const QString recordPath = View() ? QString::fromStdString(View()->GetRecordPath()) : QString();
    // An entry that names a folder opens there, one that names a recording with it chosen,
    // whatever folder was listed last.
    const QFileInfo named(recordPath);
    // The record path wins when it names a folder or a file. Otherwise the folder remembered under
    // FileSearchDir is listed if it still exists, and the process's current directory is the last
    // resort.
    const QString saved = RegReadString("FileSearchDir", recordPath);
    if (!recordPath.isEmpty() && named.isDir()) {
        ListFolder(named.absoluteFilePath());
    } else if (!recordPath.isEmpty() && named.isFile()) {
        ListFolder(named.absolutePath());
        for (int i = 0; i < lstResult->topLevelItemCount(); ++i)
            if (QTreeWidgetItem *item = lstResult->topLevelItem(i); item->text(0) == named.fileName()) {
                lstResult->setCurrentItem(item);
                OnRowSelected();
            }
    } else if (!saved.isEmpty() && QDir(saved).exists())
        ListFolder(saved);
    else if (!recordPath.isEmpty() && QDir(recordPath).exists())
        ListFolder(recordPath);
    else
        ListFolder(QDir::currentPath());
    lstResult->setFocus();
}

void TfrmTimeSearch::ListFolder(const QString &folder)
{
    // The folder is read where it is: the process's current directory stays as it was.
    const QDir dir(QDir(folder).exists() ? folder : QDir::currentPath());
    // A folder that does not exist is replaced by the current directory before anything is listed.
    // The listed folder is shown as the title and remembered for the next time.
    folder_ = dir.absolutePath();
    setWindowTitle(folder_);
    RegWriteString("FileSearchDir", folder_);
    ClearRows();
    // Only *.dvr files are listed, sorted by name and added last name first.
    const QStringList files = dir.entryList({"*.dvr"}, QDir::Files, QDir::Name);
    // The names carry their date, so the last name is the newest recording.
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        QFile file(dir.filePath(*it));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray head = file.read(kDiskHeaderSize);
        // Files that cannot be opened or are shorter than a disk header are skipped without a row.
        if (head.size() != kDiskHeaderSize)
            continue;
        // A recording whose writer never closed it has no span in its header: its records give
        // it, in the row's copy only.
        if (View() && NoSpan(head.constData())) {
            uint8_t first[kRecorderTimeSize], last[kRecorderTimeSize];
            if (View()->ReadRecordedSpan(file.fileName().toLocal8Bit().toStdString(), first, last)) {
                std::memcpy(head.data() + kStartTimeOffset, first, sizeof first);
                std::memcpy(head.data() + kEndTimeOffset, last, sizeof last);
            }
        }
        const uint8_t *bytes = Bytes(head);
        // The hidden first text is the file name that GetSelectedFile joins to the folder. The
        // stored bytes are this header copy, with any span read from the records.
        AddRow({*it, QString::number(RowCount() + 1), TimeAt(bytes + kStartTimeOffset), TimeAt(bytes + kEndTimeOffset),
                *it},
               bytes, kDiskHeaderSize);
    }
    // AddRow left the first row current, so its span fills the edit and the scroll bar.
    if (RowCount() > 0)
        OnRowSelected();
}

void TfrmTimeSearch::AddIndexEntry(const uint8_t *diskHeader)
{
    if (!diskHeader)
        return;
    // A recorder's index row has no hidden file name, so GetSelectedFile gives nothing for it.
    AddRow({QString(), QString::number(RowCount() + 1), TimeAt(diskHeader + kStartTimeOffset),
            TimeAt(diskHeader + kEndTimeOffset), " No File "},
           diskHeader, kDiskHeaderSize);
    lstResult->setFocus();
}

void TfrmTimeSearch::SetMessage(const std::string &text) { ShowMessage(QString::fromStdString(text)); }

void TfrmTimeSearch::OnRowSelected()
{
    const QByteArray *entry = SelectedEntry();
    if (!entry)
        return;
    btnPlay->setEnabled(true);
    const uint8_t *e = Bytes(*entry);
    // Choosing a row puts the search time at the row's start and resets the scroll bar to its
    // span.
    edtSearch->SetDateTime(e + kStartTimeOffset);
    SetScrollSpan(scrSearch, e);
}

void TfrmTimeSearch::scrSearchChange(int position)
{
    // An invalid start time in the entry leaves the edit unchanged.
    const QDateTime at = ScrolledTime(position);
    if (at.isValid())
        edtSearch->SetDateTime(at);
}

void TfrmTimeSearch::OnPlay()
{
    // Only a file needs checks; a recorder search closes with 1 even when no row is chosen.
    if (kind_ == DvrKind::RecordedFile) {
        const QByteArray *entry = SelectedEntry();
        if (!entry) {
            ShowMessage("Select a file to play.");
            return;
        }
        // No span in the header nor in the records: nothing to play.
        if (NoSpan(entry->constData())) {
            ShowMessage("File Error !!");
            return;
        }
        if (!GetSelectedFile()) {
            ShowMessage(QString("The file's path is longer than %1 characters.").arg(kMaxPlayPath));
            return;
        }
    }
    SetModalResult(1);
}

std::optional<std::string> TfrmTimeSearch::GetSelectedFile() const
{
    // The path is the listed folder, one slash and the row's file name, in the local 8-bit
    // encoding. It is nullopt for a recorder search, with no row, for an index row, or when those
    // bytes exceed kMaxPlayPath.
    if (kind_ != DvrKind::RecordedFile || !SelectedEntry())
        return std::nullopt;
    const QString name = lstResult->currentItem()->text(0);
    if (name.isEmpty())
        return std::nullopt;
    QString path = folder_;
    if (!path.endsWith('/'))
        path += '/';
    const std::string bytes = (path + name).toLocal8Bit().toStdString();
    if (bytes.size() > size_t(kMaxPlayPath))
        return std::nullopt;
    return bytes;
}

void TfrmTimeSearch::GetSearchTime(uint8_t *buffer) const { edtSearch->GetDateTime(buffer); }

// 0 means all channels and k means channel k; no chosen row counts as 0.
int TfrmTimeSearch::GetChannel() const { return std::max(0, edtCh->currentIndex()); }

// ---- Event search

TfrmEventSearch::TfrmEventSearch(QWidget *owner, DvrServices *view)
    : PagedSearch(owner, view, "Event Search", {"No", "Event Time", "Ch", "Kind", "Hdd", ""}, kEventEntrySize, 2)
{
    // Event entries are kEventEntrySize bytes with the time at byte 2, which Next reads. The disk
    // list, the channel list and the three kind boxes, all checked, share row 0.
    setObjectName("frmEventSearch");
    lstResult->setObjectName("lstEvent");
    AddDiskList(0, 0);
    edtCh = AddChannelList(0, 2);
    auto *kinds = new QHBoxLayout;
    chkAlarm = new QCheckBox("Alarm", this);
    chkAlarm->setObjectName("chkAlarm");
    chkLoss = new QCheckBox("Loss", this);
    chkLoss->setObjectName("chkLoss");
    chkMotion = new QCheckBox("Motion", this);
    chkMotion->setObjectName("chkMotion");
    for (QCheckBox *box : {chkAlarm, chkLoss, chkMotion}) {
        box->setChecked(true);
        kinds->addWidget(box);
    }
    fields_->addLayout(kinds, 0, 4, 1, 3);
    resize(640, 480);
    // A different disk starts over from its oldest events.
    connect(edtHdd, &QComboBox::currentIndexChanged, this, [this] { SearchFromOldest(); });
}

uint8_t TfrmEventSearch::EventMask() const
{
    // Alarm is bit 1, loss bit 2 and motion bit 4: all three checked give 7, and none gives 0.
    return uint8_t((chkAlarm->isChecked() ? 1 : 0) | (chkLoss->isChecked() ? 2 : 0) | (chkMotion->isChecked() ? 4 : 0));
}

std::vector<uint8_t> TfrmEventSearch::Request(const uint8_t *time) const
{
    // Ten bytes: disk code, channel row, kind mask, then the seven-byte start time.
    std::vector<uint8_t> r(3 + kRecorderTimeSize);
    r[0] = GetDiskCode();
    r[1] = uint8_t(std::max(0, edtCh->currentIndex()));
    r[2] = EventMask();
    std::memcpy(r.data() + 3, time, kRecorderTimeSize);
    return r;
}

void TfrmEventSearch::AddEventEntry(const uint8_t *payload, size_t length)
{
    if (!payload || length < size_t(kEventEntrySize))
        return;
    // As read here, byte 0 is the channel, byte 1 the kind bits, bytes 2..8 the time and byte 9
    // the disk. The last column joins the signed little-endian words at 12 and 16 with bytes 10
    // and 11. Kind bits 5 show as "A - M".
    const uint8_t bits = payload[1];
    char kind[8], fields[64];
    std::snprintf(kind, sizeof kind, "%s %s %s", bits & 1 ? "A" : "-", bits & 2 ? "L" : "-", bits & 4 ? "M" : "-");
    std::snprintf(fields, sizeof fields, "%d,%d,%d-%d", int32_t(GetLe32(payload + 12)), payload[10], payload[11],
                  int32_t(GetLe32(payload + 16)));
    AddEntry(payload, length,
             {TimeAt(payload + 2), QString::number(int8_t(payload[0])), kind, QString::number(int8_t(payload[9])),
              fields});
}

uint8_t *TfrmEventSearch::GetSelectedEntry(uint8_t *buffer) const
{
    const QByteArray *entry = SelectedEntry();
    // The caller's buffer must hold kEventEntrySize bytes; null means no row, no buffer or too
    // short an entry.
    if (!entry || !buffer || entry->size() < kEventEntrySize)
        return nullptr;
    std::memcpy(buffer, entry->constData(), kEventEntrySize);
    return buffer;
}

// ---- Block search

TfrmBlockSearch::TfrmBlockSearch(QWidget *owner, DvrServices *view)
    : PagedSearch(owner, view, "Block Search", {"No", "Block Start Time", "Block Time", "Hdd", "Block Lba"},
                  kBlockEntrySize, 1)
{
    setObjectName("frmBlockSearch");
    lstResult->setObjectName("lstBlock");
    // The start time rides along for the play request only.
    lstResult->setColumnHidden(2, true);
    AddDiskList(0, 0);
    resize(560, 480);
    connect(edtHdd, &QComboBox::currentIndexChanged, this, [this] { SearchFromOldest(); });
}

std::vector<uint8_t> TfrmBlockSearch::Request(const uint8_t *time) const
{
    // Eight bytes: the disk code and the seven-byte start time.
    std::vector<uint8_t> r(1 + kRecorderTimeSize);
    r[0] = GetDiskCode();
    std::memcpy(r.data() + 1, time, kRecorderTimeSize);
    return r;
}

void TfrmBlockSearch::AddBlockEntry(const uint8_t *payload, size_t length)
{
    // Byte 0 is the disk, bytes 1..7 the block time, also read by Next, and bytes 10..13 the
    // signed little-endian block address.
    if (!payload || length < size_t(kBlockEntrySize))
        return;
    const QString time = TimeAt(payload + 1);
    AddEntry(payload, length,
             {time, time, QString::number(int8_t(payload[0])), QString::number(int32_t(GetLe32(payload + 10)))});
}

uint8_t *TfrmBlockSearch::GetSelectedEntry(uint8_t *buffer) const
{
    const QByteArray *entry = SelectedEntry();
    // The caller's buffer must hold kBlockEntrySize bytes.
    if (!entry || !buffer || entry->size() < kBlockEntrySize)
        return nullptr;
    std::memcpy(buffer, entry->constData(), kBlockEntrySize);
    return buffer;
}

// ---- Log search

TfrmLogSearch::TfrmLogSearch(QWidget *owner, DvrServices *view)
    : PagedSearch(owner, view, "Log Search", {"No", "Date Time", "Kind"}, kLogEntrySize, 1)
{
    setObjectName("frmLogSearch");
    lstResult->setObjectName("lstLog");
    // The log plays nothing; its list is not paged.
    selectEnablesPlay_ = false;
    doubleClickPlays_ = false;
    // Play becomes Save Log, always enabled, and Next is hidden for good.
    btnPlay->setText("Save Log");
    btnPlay->setEnabled(true);
    btnNext->hide();
    btnNext->setEnabled(false);
    resize(480, 480);
}

// Unlike the other searches, Play is left on while a search runs.
void TfrmLogSearch::BeforeSearch() { btnNext->setEnabled(false); }

std::vector<uint8_t> TfrmLogSearch::Request(const uint8_t *time) const
{
    // The request is the seven-byte start time alone.
    return std::vector<uint8_t>(time, time + kRecorderTimeSize);
}

void TfrmLogSearch::AddLogEntry(const uint8_t *payload, size_t length)
{
    if (!payload || length < size_t(kLogEntrySize))
        return;
    // Byte 0 and byte 8 give the kind text through LogKindText, and bytes 1..7 the time.
    AddEntry(payload, length, {TimeAt(payload + 1), QString::fromStdString(LogKindText(payload[0], payload[8]))});
    // AddEntry offered Next, but the log is not paged, so it is taken back.
    btnNext->setEnabled(false);
    btnPlay->setEnabled(true);
}

void TfrmLogSearch::OnPlay()
{
    // The view asks where to save the log when it arrives.
    if (Send(DvrCmdLogDownload, nullptr, 0))
        ShowMessage("Log requested at " + NowText() + ".");
}

// ---- Copy

TfrmCopy::TfrmCopy(QWidget *owner, DvrServices *view)
    : SearchDialogBase(owner, view, "Copy From Dvr", {"No", "Start", "End"})
{
    setObjectName("frmCopy");
    lstResult->setObjectName("lstTime");
    btnPlay->hide();
    doubleClickPlays_ = false;
    btnCopy = new QPushButton("Copy", this);
    btnCopy->setObjectName("btnCopy");
    btnCopy->setEnabled(false);
    // Copy goes right after the row's stretch, ahead of the hidden Play and Cancel.
    static_cast<QHBoxLayout *>(buttons_)->insertWidget(1, btnCopy);
    AddDiskList(0, 0);
    // Every channel goes: the choice stays hidden at " All ".
    edtCh = AddChannelList(0, 4);
    edtCh->hide();
    // The channel field's label sits in the cell left of the field, row 0 column 4, and is hidden
    // with it.
    if (QWidget *label = fields_->itemAtPosition(0, 4) ? fields_->itemAtPosition(0, 4)->widget() : nullptr)
        label->hide();
    edtStart = new TDateTimeEdit(this);
    edtStart->setObjectName("edtStart");
    edtEnd = new TDateTimeEdit(this);
    edtEnd->setObjectName("edtEnd");
    AddField("Copy Start : ", edtStart, 1, 0);
    btnCal = AddCalendarButton(edtStart, 1, 2);
    btnCal->setObjectName("btnCal");
    AddField("Copy End : ", edtEnd, 2, 0);
    btnCal2 = AddCalendarButton(edtEnd, 2, 2);
    btnCal2->setObjectName("btnCal2");
    edtCopyTime = new QSpinBox(this);
    edtCopyTime->setObjectName("edtCopyTime");
    // The copy length in minutes, 1..60; each change moves the end to start plus that length.
    edtCopyTime->setRange(1, 60);
    edtCopyTime->setValue(1);
    edtCopyTime->setSuffix(" (M)");
    // Changed by its arrows only.
    if (auto *text = edtCopyTime->findChild<QLineEdit *>())
        text->setReadOnly(true);
    AddField("Copy Time : ", edtCopyTime, 1, 3);
    fields_->setColumnStretch(5, 1);
    scrSearch = new QScrollBar(Qt::Horizontal, this);
    scrSearch->setObjectName("scrSearch");
    scrSearch->setRange(0, 0);
    scrSearch->setSingleStep(1);
    scrSearch->setPageStep(60);
    fields_->addWidget(scrSearch, 3, 0, 1, 6);
    resize(640, 480);
    connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
    // A disk change also turns Copy off until a row of the new index is chosen.
    connect(edtHdd, &QComboBox::currentIndexChanged, this, [this] {
        ClearRows();
        btnCopy->setEnabled(false);
        const uint8_t request[2] = {GetDiskCode(), 0};
        Send(DvrCmdDiskIndex, request, 2);
    });
    connect(scrSearch, &QScrollBar::valueChanged, this, [this](int v) { scrSearchChange(v); });
    connect(edtCopyTime, &QSpinBox::valueChanged, this, [this] { edtCopyTimeChange(); });
}

void TfrmCopy::showEvent(QShowEvent *e)
{
    SearchDialogBase::showEvent(e);
    if (shown_)
        return;
    shown_ = true;
    const uint8_t request[2] = {0, 0};
    // The Normal disk's index (code 0) is asked for on the first show only.
    Send(DvrCmdDiskIndex, request, 2);
}

void TfrmCopy::AddIndexEntry(const uint8_t *diskHeader)
{
    if (!diskHeader)
        return;
    // Index rows keep the whole disk header, whose start and end fill the edits and the scroll
    // bar.
    AddRow({QString(), QString::number(RowCount() + 1), TimeAt(diskHeader + kStartTimeOffset),
            TimeAt(diskHeader + kEndTimeOffset)},
           diskHeader, kDiskHeaderSize);
    lstResult->setFocus();
}

void TfrmCopy::OnRowSelected()
{
    const QByteArray *entry = SelectedEntry();
    if (!entry)
        return;
    btnPlay->setEnabled(false);
    btnCopy->setEnabled(true);
    const uint8_t *e = Bytes(*entry);
    // A chosen row sets the copy start to its start, the end to start plus the copy length, and
    // the bar to its span.
    edtStart->SetDateTime(e + kStartTimeOffset);
    edtCopyTimeChange();
    SetScrollSpan(scrSearch, e);
}

void TfrmCopy::scrSearchChange(int position)
{
    const QDateTime at = ScrolledTime(position);
    if (!at.isValid())
        return;
    // The bar moves the start and the end follows at the same length: position 120 with 5 minutes
    // starts two minutes in and ends seven minutes in.
    edtStart->SetDateTime(at);
    edtCopyTimeChange();
}

void TfrmCopy::edtCopyTimeChange()
{
    const QDateTime start = EditTime(edtStart);
    if (start.isValid())
        edtEnd->SetDateTime(start.addSecs(60 * edtCopyTime->value()));
}

QString TfrmCopy::CopyFileName(const QString &startDir, const QDateTime &now)
{
    return UniqueRecordPath(startDir, "Copy", now);
}

bool TfrmCopy::btnCopyClick()
{
    // Sixteen bytes: disk code, channel row (0, all, since the choice is hidden), start at byte 2
    // and end at byte 9. Bytes not named are zero-initialised.
    uint8_t payload[16] = {GetDiskCode(), uint8_t(std::max(0, edtCh->currentIndex()))};
    edtStart->GetDateTime(payload + 2);
    edtEnd->GetDateTime(payload + 9);
    const QDateTime start = RecorderDateTimeValue(payload + 2), end = RecorderDateTimeValue(payload + 9);
    if (!start.isValid() || !end.isValid()) {
        ShowMessage("The copy start or end is not a valid date and time.");
        return false;
    }
    // An end equal to the start passes; only an end before it is refused.
    if (end < start) {
        ShowMessage("The copy end is before its start.");
        return false;
    }
    if (!CanSend())
        return false;
    if (View()->IsCopying()) {
        ShowMessage("A copy is already running.");
        return false;
    }
    // The folder is made under the start directory; the current directory stays as it was.
    const QString startDir = QString::fromStdString(GetStartDir());
    const QString fileName = CopyFileName(startDir, QDateTime::currentDateTime());
    // The Copy folder is made under the start directory and the view opens the copy file before
    // anything is asked of the recorder.
    if (!QDir(startDir).mkpath("Copy") || !View()->StartNetCopy(fileName.toStdString())) {
        ShowMessage("Cannot create the copy file " + fileName + ".");
        return false;
    }
    // A request that did not go out brings no copy: nothing is left waiting for one.
    if (!Send(DvrCmdCopy, payload, int(sizeof payload))) {
        View()->CancelNetCopy();
        return false;
    }
    // The dialog closes with 1 only after the copy request went out.
    SetModalResult(1);
    return true;
}

// Either pointer may be null. A time the edit cannot turn into a value leaves its output as the
// caller set it.
void TfrmCopy::GetCopySpan(double *start, double *end) const
{
    uint8_t t[kRecorderTimeSize];
    if (start) {
        edtStart->GetDateTime(t);
        if (const auto v = RecorderDateTime(ReadRecorderTime(t)))
            *start = *v;
    }
    if (end) {
        edtEnd->GetDateTime(t);
        if (const auto v = RecorderDateTime(ReadRecorderTime(t)))
            *end = *v;
    }
}

} // namespace strandel
