/*
 * An address book of recorders, kept as fixed-size records in a file in the start folder. LoadList
 * reads the file in large chunks into record blocks the form owns; RowModel holds only pointers to
 * those records and to the ones AddRecord adds, and builds cell texts when the list draws them.
 * Choosing a row fills the form through RecordToForm, and Add or Change first passes ConfirmEntry,
 * then copies the form back with FormToRecord. Connect may first ask an IP server for the record's
 * address, then hands the record to viewOpener_. Closing saves the book only when it changed, then
 * stores the window's place and the selected row.
 */
#include "viewer/app/dvrlist.h"

#include "platform/debuglog.h"
#include "platform/settings.h"
#include "viewer/controls/ipedit.h"
#include "viewer/controls/placement.h"
#include "viewer/base/global.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace strandel {

namespace {

// Range of the port field, and the bounds that ConfirmEntry and PortTypedOutOfRange check a typed
// port against; kPortMin is also the port FillDefaults gives a record whose port is 0.
constexpr int kPortMin = 5400, kPortMax = 5499;
// Upper bound on the description's length; the textChanged handler in BuildForm cuts longer text
// back to this many characters.
constexpr int kDescMax = 128;
// Baud rates in the combo box's order. The first, read as a number (9600), is the default for a
// zero baud rate and the value AsStored turns back into 0. RecordToForm finds a rate by its text,
// so a rate missing from this list leaves no item chosen.
const char *const kBaudItems[] = {"9600", "38400", "115200"};
// Client-area place used when no place is stored, or when the stored one lies on no screen.
constexpr int kDesignedX = 240, kDesignedY = 120;
const char *const kColumnNames[] = {"Name", "Ip Address / Com Port", "H/W Address"};
// Three columns, counted from the names so the model and the header always agree.
constexpr int kColumns = int(std::size(kColumnNames));
// Records read at a time while loading: one block of records each.
constexpr qint64 kLoadChunk = 2048;

// The file holds 8-bit text: one byte per character, as Latin-1, so the book reads and writes
// the same bytes as the original program's (a character outside Latin-1 becomes '?').
template <size_t N> void PutText(std::array<char, N> &field, const QString &text)
{
    // At most N-1 bytes are kept: for N = 16, a 20-character name keeps its first 15 characters.
    QByteArray bytes = text.toLatin1();
    bytes.truncate(std::min<int>(int(bytes.size()), int(N) - 1));
    SetField(field, bytes.constData());
}

template <size_t N> QString GetText(const std::array<char, N> &field)
{
    // Reads the field back as Latin-1, the reverse of PutText, so a stored byte comes back as the
    // same character.
    const std::string_view t = FieldText(field);
    return QString::fromLatin1(t.data(), qsizetype(t.size()));
}

// Two uppercase hex digits per byte, joined by separator: bytes 0x0a, 0xbc, ... give "0A:BC:..."
// with ":" and "0ABC..." with "". The "" form is what the 12-character field in the form shows and
// what ParseMac reads back.
QString MacText(const DvrListRecord &r, const char *separator)
{
    QStringList parts;
    for (uint8_t b : r.mac)
        parts << QStringLiteral("%1").arg(b, 2, 16, QChar(u'0')).toUpper();
    return parts.join(QLatin1String(separator));
}

// A value from 0 to 15, or -1 for any other character; -1 ends the current number in ParseMac.
int HexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Six numbers of up to two hex digits each, as "%2x" reads them; the ones not read stay 0.
void ParseMac(const QString &text, std::array<uint8_t, 6> &mac)
{
    // Cleared first, so the bytes after an early stop are 0 rather than what the record held
    // before.
    mac.fill(0);
    qsizetype pos = 0;
    for (uint8_t &b : mac) {
        // Only whitespace is skipped between numbers. A ':' stops the parse, so "0A:BC" gives 0A
        // followed by five zero bytes.
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
        int digits = 0, value = 0;
        // No more than two digits go to a byte, so "0ABC12345678" splits into 0A, BC, 12, 34, 56,
        // 78 with no separators.
        while (digits < 2 && pos < text.size() && HexDigit(text[pos]) >= 0) {
            value = value * 16 + HexDigit(text[pos]);
            ++digits;
            ++pos;
        }
        // No digit here: this byte and the ones after it stay 0.
        if (digits == 0)
            return;
        b = uint8_t(value);
    }
}

// As many bytes as asked, unless the file ends or fails first.
qint64 ReadUpTo(QFile &f, char *to, qint64 want)
{
    qint64 got = 0;
    // A single read may return fewer bytes than asked, so it is repeated until the count is
    // reached or read reports the end (0) or an error (-1).
    while (got < want) {
        const qint64 n = f.read(to + got, want - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

} // namespace

// No row keeps a text of its own: a row's texts are made from its record when the list draws it,
// so a large book costs little beyond its records.
class TfrmDvrList::RowModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A flat table: only the invisible root has rows, and no row has children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Rows can be selected but never edited in place; editing goes through the form.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // At gives null for a row outside the list, so an index from before a removal yields no
        // data instead of touching memory.
        const DvrListRecord *r = At(index.row());
        if (!r || index.column() < 0 || index.column() >= kColumns)
            return {};
        if (role == Qt::DisplayRole)
            return CellText(*r, index.column());
        // The name column keeps the default left alignment; the address and H/W columns are
        // centred.
        if (role == Qt::TextAlignmentRole && index.column() > 0)
            return int(Qt::AlignCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
            return QString::fromLatin1(kColumnNames[section]);
        return {};
    }

    // Plain pointers: the records belong to the form's loaded_ blocks and added_ list, and the
    // model never deletes one.
    DvrListRecord *At(int row) const { return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : nullptr; }
    int RowOf(const DvrListRecord *record) const
    {
        // A linear search, so its cost grows with the book. It also tells whether a record is
        // still listed, giving -1 once its row has been removed.
        const auto it = std::find(rows_.begin(), rows_.end(), record);
        return it == rows_.end() ? -1 : int(it - rows_.begin());
    }
    void Reserve(size_t rows) { rows_.reserve(rows); }
    void Append(DvrListRecord *first, size_t count)
    {
        // With count 0 the insert range would end before it starts (at to at-1), so nothing is
        // announced.
        if (count == 0)
            return;
        const int at = int(rows_.size());
        // One insert notice covers the whole block, so a loaded chunk of 2048 records updates the
        // view once rather than 2048 times.
        beginInsertRows({}, at, at + int(count) - 1);
        for (size_t i = 0; i < count; ++i)
            rows_.push_back(first + i);
        endInsertRows();
    }
    void Remove(int row)
    {
        // Only the pointer goes; the record's memory stays with its block or in added_.
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }
    // The record changed: the list draws these columns of its row again.
    void Changed(int row, int firstColumn, int lastColumn)
    {
        // Only DisplayRole is named, since alignment and flags do not depend on the record.
        emit dataChanged(index(row, firstColumn), index(row, lastColumn), {Qt::DisplayRole});
    }

private:
    std::vector<DvrListRecord *> rows_;
};

TfrmDvrList::TfrmDvrList(QWidget *owner, const QString &startDir) : QWidget(owner, Qt::Window)
{
    setObjectName("frmDvrList");
    setWindowTitle("Dvr List");
    // The look-up, the form and rows_ must exist before LoadList, which appends to rows_ and sets
    // the count label.
    lookup_ = new CIpServerLookup(this);
    BuildForm();

    // The book file sits in the start folder, or in the current folder when none is given.
    const QString dir = startDir.isEmpty() ? QDir::currentPath() : startDir;
    listPath_ = QDir(dir).filePath(QString::fromLatin1(kListFileName));
    LoadList(listPath_);
    // The stored place is the client area's: the window system adds its frame around it, so a
    // frame position stored here would creep up by a title bar at every opening.
    // A place on no screen (one that is gone) is not used; one partly off a screen is moved
    // onto it whole, title bar included.
    QPoint place(RegReadInt("ListPosX", kDesignedX), RegReadInt("ListPosY", kDesignedY));
    // Without a primary screen the stored place is used as it is.
    if (const QScreen *primary = QGuiApplication::primaryScreen()) {
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        std::vector<QRect> areas;
        for (const QScreen *screen : QGuiApplication::screens())
            areas.push_back(screen->availableGeometry());
        // frameAt gives the window's rectangle, title bar included, for a client-area point; the
        // title bar lies above that point.
        const auto frameAt = [&](QPoint client) {
            // Far-off numbers from a damaged file must not overflow the rectangle.
            client = QPoint(std::clamp(client.x(), -1000000, 1000000), std::clamp(client.y(), -1000000, 1000000));
            return QRect(client - QPoint(0, title), sizeHint() + QSize(0, title));
        };
        // Example: a stored place of (5000, 300) with one 1920x1080 screen meets no screen area,
        // so the designed place (240, 120) is used instead.
        if (std::none_of(areas.begin(), areas.end(), [&](const QRect &a) { return a.intersects(frameAt(place)); }))
            place = QPoint(kDesignedX, kDesignedY);
        // The rectangle passed in is a frame, so the title height is added to turn the result back
        // into a client-area place.
        place = WholeOnOneArea(frameAt(place), areas, primary->availableGeometry()) + QPoint(0, title);
    }
    move(place);
    RecordToForm(nullptr);
}

TfrmDvrList::~TfrmDvrList()
{
    // The list goes before the records its rows point at.
    delete lstDvrList;
}

void TfrmDvrList::Tell(const QString &text)
{
    // showMessage, when set, takes the text instead of a message box.
    if (showMessage)
        showMessage(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}

void TfrmDvrList::BuildForm()
{
    auto *root = new QVBoxLayout(this);

    // The model is a child of the form, and the view shows it without owning it.
    rows_ = new RowModel(this);
    lstDvrList = new QTreeView(this);
    lstDvrList->setObjectName("lstDvrList");
    lstDvrList->setModel(rows_);
    lstDvrList->header()->setDefaultAlignment(Qt::AlignCenter);
    // The address column is as wide as its caption; the list is as wide as its columns.
    const int addressWidth = std::max(120, lstDvrList->header()->fontMetrics().horizontalAdvance(
                                               QString::fromLatin1(kColumnNames[1])) + 16);
    lstDvrList->setColumnWidth(0, 180);
    lstDvrList->setColumnWidth(1, addressWidth);
    lstDvrList->setColumnWidth(2, 120);
    lstDvrList->setRootIsDecorated(false);
    lstDvrList->setItemsExpandable(false);
    lstDvrList->setUniformRowHeights(true);
    lstDvrList->setSelectionMode(QAbstractItemView::SingleSelection);
    lstDvrList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstDvrList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The three column widths plus 24, never under 440: with a 120-pixel address column that is
    // 180+120+120+24 = 444.
    lstDvrList->setMinimumSize(std::max(440, 180 + addressWidth + 120 + 24), 160);
    root->addWidget(lstDvrList);
    lblListCnt = new QLabel(this);
    lblListCnt->setObjectName("lblListCnt");
    root->addWidget(lblListCnt);

    auto *info = new QGroupBox("[ Dvr Information ]", this);
    auto *grid = new QGridLayout(info);
    selType = new QGroupBox(info);
    selType->setObjectName("selType");
    // Button ids 0 to 3 are the kind values stored in record.kind; checkedId gives -1 when no
    // button is checked.
    kindButtons_ = new QButtonGroup(this);
    auto *kinds = new QHBoxLayout(selType);
    // "File": a recording on disk, as the demo recording's entry is.
    const char *const kindNames[] = {"Network", "RS-232C", "RS-485", "File"};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QRadioButton(kindNames[i], selType);
        kindButtons_->addButton(b, i);
        kinds->addWidget(b);
    }
    grid->addWidget(selType, 0, 0, 1, 4);

    // Sets the object name and hands the widget back, so it can be named inside addWidget.
    auto named = [this](QWidget *w, const char *name) {
        w->setObjectName(name);
        return w;
    };
    edtName = new QLineEdit(info);
    edtIpAddr = new TIpEdit(info);
    edtIpAddr->setMinimumSize(130, 22);
    edtPortNum = new QSpinBox(info);
    edtPortNum->setRange(kPortMin, kPortMax);
    edtMac = new QLineEdit(info);
    // Twelve characters hold six bytes as two hex digits each, the form MacText writes with an
    // empty separator.
    edtMac->setMaxLength(12);
    chkUseIp = new QCheckBox("Use Ip Server", info);
    // Index 0 is "None" and 1 to 8 are "Com 1" to "Com 8"; FormToRecord stores the index itself,
    // so "Com 3" is stored as 3.
    edtSerialPort = new QComboBox(info);
    edtSerialPort->addItem("None");
    for (int i = 1; i <= 8; ++i)
        edtSerialPort->addItem(QStringLiteral("Com %1").arg(i));
    edtBaudRate = new QComboBox(info);
    for (const char *b : kBaudItems)
        edtBaudRate->addItem(b);
    edtPass = new QLineEdit(info);
    edtPass->setMaxLength(8);
    edtPass->setEchoMode(QLineEdit::Password);
    edtDesc = new QPlainTextEdit(info);
    edtDesc->setMaximumHeight(60);

    // One label and field per grid row from row 1 down; row 0 holds the kind buttons, and the
    // check box goes below the last row.
    const struct { const char *label; QWidget *w; const char *name; } rows[] = {
        {"Name", edtName, "edtName"},           {"Ip Address", edtIpAddr, "edtIpAddr"},
        {"Port", edtPortNum, "edtPortNum"},     {"H/W Address", edtMac, "edtMac"},
        {"Serial Port", edtSerialPort, "edtSerialPort"}, {"Baud Rate", edtBaudRate, "edtBaudRate"},
        {"Password", edtPass, "edtPass"},       {"Description", edtDesc, "edtDesc"},
    };
    int r = 1;
    for (const auto &row : rows) {
        grid->addWidget(new QLabel(row.label, info), r, 0);
        grid->addWidget(named(row.w, row.name), r, 1, 1, 3);
        ++r;
    }
    grid->addWidget(named(chkUseIp, "chkUseIp"), r, 1, 1, 3);
    root->addWidget(info);

    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *caption, const char *name) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnAdd = button("Add", "btnAdd");
    btnChange = button("Change", "btnChange");
    btnDelete = button("Delete", "btnDelete");
    btnConnect = button("Connect", "btnConnect");
    btnCancel = button("Cancel", "btnCancel");
    root->addLayout(buttons);

    // The panel is in no layout: it floats at a fixed place over the form and is shown only while
    // an IP server look-up runs.
    pnlIp = new QLabel("Connecting to IP Server......", this);
    pnlIp->setObjectName("pnlIp");
    pnlIp->setAlignment(Qt::AlignCenter);
    pnlIp->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlIp->setAutoFillBackground(true);
    pnlIp->setGeometry(60, 80, 320, 40);
    pnlIp->hide();

    // idClicked comes only from a click, not from setChecked in SetKindIndex, so kindChosen_
    // records whether the operator chose the kind.
    connect(kindButtons_, &QButtonGroup::idClicked, this, [this] {
        kindChosen_ = true;
        selTypeClick();
    });
    connect(chkUseIp, &QCheckBox::clicked, this, &TfrmDvrList::chkUseIpClick);
    // textEdited fires for typing only, not for setText, so macTyped_ tells a typed H/W address
    // from one the form filled in.
    connect(edtMac, &QLineEdit::textEdited, this, [this] { macTyped_ = true; });
    // A port outside the field's range is not taken when the field is left: what was typed is
    // kept, so that storing the entry can say so. A step of the arrows or a number taken ends it.
    if (auto *portText = edtPortNum->findChild<QLineEdit *>())
        connect(portText, &QLineEdit::textEdited, this, [this](const QString &text) { portTyped_ = text; });
    connect(edtPortNum, &QSpinBox::valueChanged, this, [this] { portTyped_.clear(); });
    // The filter watches the spin box for the focus-out handled in eventFilter.
    edtPortNum->installEventFilter(this);
    connect(edtDesc, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = edtDesc->toPlainText();
        // setPlainText fires textChanged again, but the shortened text is within the limit, so the
        // second call changes nothing.
        if (t.size() > kDescMax) {
            edtDesc->setPlainText(t.left(kDescMax));
            edtDesc->moveCursor(QTextCursor::End);
        }
    });
    connect(btnAdd, &QPushButton::clicked, this, &TfrmDvrList::btnAddClick);
    connect(btnChange, &QPushButton::clicked, this, &TfrmDvrList::btnChangeClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmDvrList::btnDeleteClick);
    connect(btnConnect, &QPushButton::clicked, this, &TfrmDvrList::btnConnectClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    // Esc closes the form whichever field has the focus.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // A new selection loads its record into the form; a cleared selection leaves the form as it
    // is.
    connect(lstDvrList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmDvrList::lstDvrListSelectItem);
    // A double-click goes through the same checks as the Connect button.
    connect(lstDvrList, &QAbstractItemView::doubleClicked, this, &TfrmDvrList::btnConnectClick);
}

bool TfrmDvrList::LoadList(const QString &path)
{
    QFile f(path);
    // No file means an empty book; the file appears at the first save of a changed book.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Room for the rows already listed plus as many records as the file size can hold.
    rows_->Reserve(size_t(RecordCount()) + size_t(std::max<qint64>(f.size(), 0) / DvrListRecord::kSize));
    // Large chunks, each becoming one block of records that never moves: loading stays linear
    // and the records cost about what the file holds.
    QByteArray chunk(kLoadChunk * DvrListRecord::kSize, Qt::Uninitialized);
    qint64 got = 0;
    do {
        got = ReadUpTo(f, chunk.data(), chunk.size());
        // Only whole records count: a short read keeps its partial remainder out of the list.
        const size_t count = size_t(got / DvrListRecord::kSize);
        if (count == 0)
            break;
        // The block's address never changes once made, so the row pointers into it stay valid for
        // as long as the form holds it in loaded_.
        auto block = std::make_unique<DvrListRecord[]>(count);
        for (size_t i = 0; i < count; ++i) {
            DvrListRecord &r = block[i];
            r = DvrListRecord::Read(reinterpret_cast<const uint8_t *>(chunk.constData()) + i * DvrListRecord::kSize);
            // Bit 1 marks a port that was 0 in the file, bit 2 a baud rate that was 0, noted
            // before FillDefaults replaces them so AsStored can write them back as 0.
            r.loadedZero = uint8_t((r.port == 0 ? 1 : 0) | (r.baudRate == 0 ? 2 : 0));
            FillDefaults(r);
        }
        rows_->Append(block.get(), count);
        loaded_.push_back(std::move(block));
    } while (got == chunk.size());
    // A trailing partial record is no entry; its bytes are kept for the save, so closing the
    // list never makes the file smaller than it was.
    const qint64 tail = got % DvrListRecord::kSize;
    // Example: a file of 2.5 records leaves got at 2.5 records' bytes, and tail is the last half
    // record. A loop stopped by a read shorter than one record keeps those bytes here as well.
    partialTail_ = chunk.mid(got - tail, tail);
    if (!partialTail_.isEmpty())
        DebugPrint("%s ends in %d bytes of a partial record: kept, not listed\n", qPrintable(path),
                   int(partialTail_.size()));
    UpdateCount();
    return true;
}

bool TfrmDvrList::SaveList(const QString &path, QString *error) const
{
    // Written beside the old file and renamed over it, so a failure leaves the old list whole.
    QSaveFile f(path);
    // Stores the error text and returns false; a QSaveFile that is never committed leaves the
    // target file untouched.
    auto failed = [&] {
        if (error)
            *error = f.errorString();
        return false; // the save file is discarded
    };
    if (!f.open(QIODevice::WriteOnly))
        return failed();
    uint8_t buf[DvrListRecord::kSize];
    for (int row = 0; row < RecordCount(); ++row) {
        // AsStored puts back the zeros FillDefaults replaced, so an untouched record is written
        // with the bytes it was read with.
        AsStored(*Record(row)).Write(buf);
        if (f.write(reinterpret_cast<const char *>(buf), sizeof buf) != qint64(sizeof buf))
            return failed();
    }
    // The kept partial record goes after the entries, as it stood in the file before.
    if (f.write(partialTail_) != partialTail_.size())
        return failed();
    // commit replaces the old file; if it fails, failed() supplies the error and the false result.
    return f.commit() || failed();
}

void TfrmDvrList::AddRecord(std::unique_ptr<DvrListRecord> record)
{
    // A null record is ignored without marking the book changed.
    if (!record)
        return;
    FillDefaults(*record);
    rows_->Append(record.get(), 1);
    // added_ owns the record, so its address stays fixed for the row pointer and for a view
    // holding it.
    added_.push_back(std::move(record));
    changed_ = true;
    const int row = RecordCount() - 1;
    UpdateCount();
    // A hidden form only lists the new entry; selecting it would load it into the form.
    if (isVisible()) {
        lstDvrList->setFocus();
        SelectRow(row);
        lstDvrList->scrollTo(rows_->index(row, 0));
    }
}

int TfrmDvrList::RecordCount() const { return rows_->rowCount(); }

DvrListRecord *TfrmDvrList::Record(int row) const { return rows_->At(row); }

int TfrmDvrList::SelectedRow() const
{
    // The view allows one selected row at most; -1 means none.
    const QModelIndexList sel = lstDvrList->selectionModel()->selectedRows();
    return sel.isEmpty() ? -1 : sel.first().row();
}

void TfrmDvrList::SelectRow(int row)
{
    // An invalid row is ignored. Otherwise selectionChanged fires, and lstDvrListSelectItem loads
    // the record into the form.
    if (Record(row))
        lstDvrList->selectionModel()->setCurrentIndex(rows_->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                                QItemSelectionModel::Rows);
}

int TfrmDvrList::RowOf(const DvrListRecord *record) const { return rows_->RowOf(record); }

void TfrmDvrList::FillDefaults(DvrListRecord &record)
{
    if (record.baudRate == 0)
        record.baudRate = QString(kBaudItems[0]).toInt();
    if (record.port == 0)
        record.port = kPortMin;
}

// Example: a record loaded with port 0 shows 5400; if it is still 5400 when saved, 0 is written,
// but a port changed to 5401 is written as 5401.
DvrListRecord TfrmDvrList::AsStored(const DvrListRecord &record)
{
    DvrListRecord r = record;
    if ((r.loadedZero & 1) && r.port == kPortMin)
        r.port = 0;
    if ((r.loadedZero & 2) && r.baudRate == QString(kBaudItems[0]).toInt())
        r.baudRate = 0;
    return r;
}

QString TfrmDvrList::CellText(const DvrListRecord &r, int column)
{
    switch (column) {
    case 0: return GetText(r.name);
    case 1: return AddressText(r);
    // Only Network entries show their H/W address; other kinds leave the cell empty.
    default: return r.Kind() == DvrKind::Network ? MacText(r, ":") : QString();
    }
}

QString TfrmDvrList::AddressText(const DvrListRecord &r)
{
    const DvrKind kind = r.Kind();
    // Serial kinds show "Com" with the stored index, so a serial port of 0 shows as "Com 0".
    return kind == DvrKind::Network        ? QString::fromLatin1(IpToText(r.ip.data()))
           : kind == DvrKind::RecordedFile ? QStringLiteral("File")
           : kind == DvrKind::RecorderDisk ? QStringLiteral("Hdd")
                                           : QStringLiteral("Com %1").arg(r.serialPort);
}

void TfrmDvrList::WriteRow(int row)
{
    // The whole row is redrawn, since a change can touch any column.
    if (Record(row))
        rows_->Changed(row, 0, kColumns - 1);
}

void TfrmDvrList::UpdateAddressText(const DvrListRecord *record)
{
    const int row = RowOf(record);
    // A record no longer listed leaves the book unchanged; otherwise the book is marked for
    // saving.
    if (row >= 0) {
        rows_->Changed(row, 1, 1);
        changed_ = true;
    }
}

void TfrmDvrList::UpdateMacText(const DvrListRecord *record)
{
    const int row = RowOf(record);
    if (row >= 0) {
        rows_->Changed(row, 2, 2);
        changed_ = true;
    }
}

void TfrmDvrList::UpdateCount()
{
    lblListCnt->setText(QStringLiteral("Count:%1").arg(RecordCount()));
}

int TfrmDvrList::KindIndex() const { return kindButtons_->checkedId(); }

void TfrmDvrList::SetKindIndex(int i)
{
    // An exclusive group cannot leave every button unchecked, so for a kind with no button its
    // exclusivity is dropped while the checked one is cleared. selTypeClick then returns early on
    // -1 and the field states stay as they were.
    if (QAbstractButton *b = kindButtons_->button(i)) {
        b->setChecked(true);
    } else if (QAbstractButton *c = kindButtons_->checkedButton()) {
        kindButtons_->setExclusive(false);
        c->setChecked(false);
        kindButtons_->setExclusive(true);
    }
    selTypeClick();
}

void TfrmDvrList::FormToRecord(DvrListRecord *record) const
{
    // The address is parsed from the field's text even while the field is disabled.
    ParseMac(edtMac->text(), record->mac);
    record->useIpServer = chkUseIp->isChecked() ? 1 : 0;
    // A kind, port or baud rate the form cannot show stays as it was rather than turning into nonsense.
    if (KindIndex() >= 0)
        record->kind = uint8_t(KindIndex());
    PutText(record->name, edtName->text());
    edtIpAddr->GetIp(record->ip.data());
    record->port = edtPortNum->value();
    // Index -1, set by RecordToForm for a port number the list lacks, keeps the stored value.
    if (edtSerialPort->currentIndex() >= 0)
        record->serialPort = uint8_t(edtSerialPort->currentIndex());
    if (edtBaudRate->currentIndex() >= 0)
        record->baudRate = edtBaudRate->currentText().toInt();
    PutText(record->password, edtPass->text());
    PutText(record->description, edtDesc->toPlainText());
}

void TfrmDvrList::RecordToForm(const DvrListRecord *record)
{
    if (record) {
        edtMac->setText(MacText(*record, ""));
        edtName->setText(GetText(record->name));
        SetKindIndex(record->kind);
        edtIpAddr->SetIp(record->ip.data());
        edtPortNum->setValue(record->port);
        // A serial port index of 9 or more shows no item, and FormToRecord then leaves it as it
        // was.
        edtSerialPort->setCurrentIndex(record->serialPort < edtSerialPort->count() ? record->serialPort : -1);
        // findText gives -1 for a rate not in the list, showing no item.
        edtBaudRate->setCurrentIndex(edtBaudRate->findText(QString::number(record->baudRate)));
        edtPass->setText(GetText(record->password));
        edtDesc->setPlainText(GetText(record->description));
        chkUseIp->setChecked(record->useIpServer == 1);
    } else {
        edtMac->clear();
        edtName->clear();
        SetKindIndex(0);
        const uint8_t zero[4] = {0, 0, 0, 0};
        edtIpAddr->SetIp(zero);
        edtPortNum->setValue(kPortMin);
        edtSerialPort->setCurrentIndex(0);
        edtBaudRate->setCurrentIndex(0);
        edtPass->clear();
        edtDesc->clear();
        chkUseIp->setChecked(false);
    }
    // The flags are reset after the fields are set, so what the form now shows counts as loaded,
    // not typed.
    kindChosen_ = false;
    macTyped_ = false;
    portTyped_.clear();
    // setChecked does not emit clicked, so the H/W address field's enabled state is set here.
    chkUseIpClick();
}

void TfrmDvrList::selTypeClick()
{
    const int kind = KindIndex();
    if (kind < 0)
        return;
    // Kinds 1 and 2 are serial; kind 3 (File) disables the address, port, serial port and baud
    // rate fields.
    const bool network = kind == 0, serial = kind == 1 || kind == 2;
    edtIpAddr->SetEnable(network);
    edtPortNum->setEnabled(network);
    edtSerialPort->setEnabled(serial);
    edtBaudRate->setEnabled(serial);
}

void TfrmDvrList::chkUseIpClick() { edtMac->setEnabled(chkUseIp->isChecked()); }

void TfrmDvrList::lstDvrListSelectItem()
{
    const int row = SelectedRow();
    if (row >= 0)
        RecordToForm(Record(row));
}

bool TfrmDvrList::PortTypedOutOfRange() const
{
    bool number = false;
    // Example: "53" is a number but under 5400, and "abc" is not a number, so both count as out of
    // range; an empty text never does.
    const int typed = portTyped_.trimmed().toInt(&number);
    return !portTyped_.isEmpty() && (!number || typed < kPortMin || typed > kPortMax);
}

bool TfrmDvrList::eventFilter(QObject *watched, QEvent *event)
{
    // Left with a port it cannot take, the field would fall back to its last number while the
    // question about the typed one is still open: it keeps showing what was typed instead.
    if (watched == edtPortNum && event->type() == QEvent::FocusOut && PortTypedOutOfRange()) {
        // The inner editor still gets the focus-out while the spin box does not see it.
        if (auto *text = edtPortNum->findChild<QLineEdit *>())
            QCoreApplication::sendEvent(text, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmDvrList::SettlePortField()
{
    // The question is answered: the field shows the number that is stored.
    portTyped_.clear();
    edtPortNum->setValue(edtPortNum->value());
}

void TfrmDvrList::btnAddClick()
{
    // An entry without a name is not added, and nothing tells the operator why.
    if (edtName->text().isEmpty())
        return;
    // The H/W address shown belongs to the entry shown: a new entry has one only when typed,
    // and the form shows the one that is stored.
    if (!macTyped_) {
        // A zeroed address shows as "000000000000".
        DvrListRecord none;
        none.mac.fill(0);
        edtMac->setText(MacText(none, ""));
    }
    if (!ConfirmEntry(true))
        return;
    auto r = std::make_unique<DvrListRecord>();
    FormToRecord(r.get());
    if (!macTyped_)
        r->mac.fill(0);
    AddRecord(std::move(r));
}

bool TfrmDvrList::ConfirmEntry(bool adding)
{
    QStringList notes;
    int first = -1;
    if (KindIndex() == 0) {
        // Bit i of each mask stands for octet i. Example: given 0b0011 and capped 0b0100 note part
        // 3 as capped and part 4 as not typed, while parts 1 and 2 get no note. With nothing given
        // at all, no part is reported as not typed.
        const uint8_t given = edtIpAddr->GivenOctets(), capped = edtIpAddr->CappedOctets();
        for (int i = 0; i < 4; ++i) {
            const bool bit = ((given | capped) >> i) & 1;
            QString note;
            if ((capped >> i) & 1)
                note = QStringLiteral("part %1 was above 255 and is stored as 255").arg(i + 1);
            else if (given != 0 && !bit)
                note = QStringLiteral("part %1 was not typed and keeps %2").arg(i + 1).arg(edtIpAddr->GetIp(i));
            if (note.isEmpty())
                continue;
            notes << note;
            if (first < 0)
                first = i;
        }
    }
    bool portNote = false;
    // The port is checked only for Network entries, the one kind whose port field is enabled.
    if (KindIndex() == 0 && !portTyped_.isEmpty()) {
        bool number = false;
        const int typed = portTyped_.trimmed().toInt(&number);
        if (!number || typed < kPortMin || typed > kPortMax) {
            notes << QStringLiteral("the port typed, %1, is not one of %2..%3, and %4 is stored")
                         .arg(portTyped_.trimmed())
                         .arg(kPortMin)
                         .arg(kPortMax)
                         .arg(edtPortNum->value());
            portNote = true;
        }
    }
    // An entry added without the operator clicking a kind takes the kind of the entry shown; only
    // a kind other than Network is pointed out.
    if (adding && !kindChosen_ && KindIndex() > 0)
        if (QAbstractButton *kind = kindButtons_->checkedButton())
            notes << QStringLiteral("it is a %1 entry, as the entry shown").arg(kind->text());
    if (notes.isEmpty())
        return true;
    uint8_t ip[4];
    edtIpAddr->GetIp(ip);
    const QString address = KindIndex() == 0 ? QStringLiteral(" with the address %1").arg(IpToText(ip)) : QString();
    const QString text = QStringLiteral("\"%1\" would be stored%2:\n- %3\n\nStore it like this?")
                             .arg(edtName->text(), address, notes.join(QStringLiteral("\n- ")));
    // On Yes, the field drops the out-of-range text it kept and shows the port that is stored.
    if (QMessageBox::question(this, windowTitle(), text) == QMessageBox::Yes) {
        if (portNote)
            SettlePortField();
        return true;
    }
    // On No, the first octet with a note is selected, or else the port field, so the operator can
    // correct it.
    if (first >= 0) {
        edtIpAddr->SelectOctet(first);
    } else if (portNote) {
        edtPortNum->setFocus();
        edtPortNum->selectAll();
    }
    return false;
}

void TfrmDvrList::btnChangeClick()
{
    const int row = SelectedRow();
    // ConfirmEntry runs before anything is copied, so a No leaves the record untouched.
    if (row < 0 || !ConfirmEntry(false))
        return;
    uint8_t before[DvrListRecord::kSize], after[DvrListRecord::kSize];
    AsStored(*Record(row)).Write(before);
    FormToRecord(Record(row));
    AsStored(*Record(row)).Write(after);
    // Before and after are compared in their stored form, so pressing Change on an unedited entry
    // does not mark the book changed.
    changed_ = changed_ || std::memcmp(before, after, sizeof before) != 0;
    WriteRow(row);
}

void TfrmDvrList::btnDeleteClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Nothing is selected while the row goes; its record stays where it is, for a view holding it.
    lstDvrList->clearSelection();
    rows_->Remove(row);
    changed_ = true;
    UpdateCount();
    if (RecordCount() == 0) {
        RecordToForm(nullptr);
        return;
    }
    // The row now in the deleted one's place, or the new last row: deleting row 4 of rows 0 to 4
    // selects row 3.
    SelectRow(std::min(row, RecordCount() - 1)); // shows its record
}

void TfrmDvrList::LookupIpServer(DvrListRecord *record, std::function<void(bool ok)> done)
{
    // Without a serverName_ hook the look-up gets an empty host name.
    const QString host = serverName_ ? serverName_() : QString();
    lookup_->Start(host, serverPort_, record->mac.data(), serverTimeoutMs_,
                   [this, record, done = std::move(done)](bool ok, const IpServerAnswer &answer) {
                       if (ok)
                           ApplyIpServerAnswer(answer, record);
                       else
                           DebugPrint("IP server look-up failed\n");
                       if (done)
                           done(ok);
                   });
}

void TfrmDvrList::btnConnectClick()
{
    // Record(-1) is null, so a click with no row selected does nothing.
    DvrListRecord *record = Record(SelectedRow());
    // A double-click during a look-up also lands here, and the disabled button stops a second
    // look-up.
    if (!record || !btnConnect->isEnabled())
        return;
    const bool macSet = std::any_of(record->mac.begin(), record->mac.end(), [](uint8_t b) { return b != 0; });
    // Without the IP server flag, or with an all-zero H/W address, the stored address is used
    // directly.
    if (record->useIpServer != 1 || !macSet) {
        OpenView(record);
        return;
    }
    // The look-up runs on the event loop: the window keeps painting and this button waits for it.
    btnConnect->setEnabled(false);
    pnlIp->show();
    pnlIp->raise();
    pnlIp->repaint();
    // The look-up starts 100 ms later on the event loop, with the panel already showing.
    QTimer::singleShot(100, this, [this, record] {
        LookupIpServer(record, [this, record](bool ok) {
            pnlIp->hide();
            btnConnect->setEnabled(true);
            // Delete frees no record, so the pointer can still be read here; RowOf only tells
            // whether it is still listed.
            if (RowOf(record) < 0)
                return; // deleted meanwhile
            if (ok)
                UpdateAddressText(record);
            OpenView(record); // a failed look-up connects with the stored address
        });
    });
}

void TfrmDvrList::OpenView(DvrListRecord *record)
{
    if (!viewOpener_) {
        DebugPrint("No recorder view can be opened\n");
        return;
    }
    // The form closes only when the opener reports success; otherwise it stays open for another
    // choice.
    if (viewOpener_(record))
        close();
}

void TfrmDvrList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show from the window system, such as restoring a minimized window, keeps the current
    // selection; a show from the program selects the stored row again.
    if (event->spontaneous())
        return;
    const int row = RegReadInt("ListLastIndex", 0);
    if (Record(row)) {
        SelectRow(row);
        lstDvrList->setFocus();
        RecordToForm(Record(row));
    }
}

void TfrmDvrList::CloseForExit()
{
    // ending_ lets closeEvent finish even when the save fails, since the program is exiting.
    ending_ = true;
    close();
}

void TfrmDvrList::closeEvent(QCloseEvent *event)
{
    // A list nobody changed is not written: the file keeps its bytes.
    QString why;
    // A save is tried only for a changed book; a failure puts the reason into why.
    if (changed_ && !SaveList(listPath_, &why)) {
        DebugPrint("Cannot save %s: %s\n", listPath_.toLocal8Bit().constData(), why.toLocal8Bit().constData());
        const QString text = "The address book cannot be saved to " + QDir::toNativeSeparators(listPath_) + " (" +
                             why + ").";
        if (!ending_) {
            // Its entries live only in this form now: it stays open, so the operator can make
            // the folder writable (or note them) and close it again.
            Tell(text + "\nThe entries are kept while the program runs; close this window again once the folder "
                        "can be written.");
            event->ignore();
            return;
        }
        // On exit the close goes on, and the failure is written to standard error.
        std::fprintf(stderr, "%s The changes made since the program started are lost.\n", qPrintable(text));
    } else {
        // Reached when nothing changed or the save worked; either way the book now matches its
        // file.
        changed_ = false;
    }
    SettingsBatch settings;
    // geometry() gives the client area's place, the place the constructor reads back as ListPosX
    // and ListPosY.
    RegWriteInt("ListPosX", geometry().x());
    RegWriteInt("ListPosY", geometry().y());
    const int row = SelectedRow();
    // With no row selected, the last stored index is left as it was.
    if (row >= 0)
        RegWriteInt("ListLastIndex", row);
    event->accept();
}


} // namespace strandel
