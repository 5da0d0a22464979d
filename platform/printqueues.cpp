/*
 * Talks to the print scheduler through libcups: it lists queues with their papers and states,
 * hands a file over as a job, and polls that job's state for the debug log. Each blocking call
 * opens its own connection with Open, sends one IPP request, reads the reply with ReadQueues or
 * picks out one attribute, and closes the connection before returning. FetchPrintQueues stores
 * each list from an answering server in a mutex-guarded cache, which LastPrintQueues copies out.
 * The Async forms run the blocking calls through RunOffThread, which delivers either the worker's
 * result or a fallback on the receiver's thread, whichever comes first.
 */
#include "platform/printqueues.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <cstring>

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cups/cups.h>
#include <cups/pwg.h>

#include "platform/debuglog.h"

namespace strandel {

namespace {

// Our standard papers by the print system's names, for the sizes where ISO and JIS differ or
// the millimetres round differently (0.1 mm, portrait).
struct NamedPaper {
    // Portrait size in tenths of a millimetre, the unit PrintMediaNameFor compares against, while
    // PrintMedia keeps hundredths.
    int32_t width, length;
    const char *name;
};
constexpr NamedPaper kNamedPapers[] = {
    {2970, 4200, "iso_a3_297x420mm"}, {2100, 2970, "iso_a4_210x297mm"}, {1480, 2100, "iso_a5_148x210mm"},
    {2500, 3540, "iso_b4_250x353mm"}, {1820, 2570, "jis_b5_182x257mm"}, {2159, 2794, "na_letter_8.5x11in"},
    {2159, 3556, "na_legal_8.5x14in"},
};

// Papers match within this much on each side (0.1 mm): a size's millimetres round differently
// from one table to the next, and B sizes of the same name differ by more.
constexpr int32_t kPaperSlack = 20;

// Guards g_last, which FetchPrintQueues writes from worker threads and LastPrintQueues reads from
// any thread.
std::mutex g_cacheLock;
// The last list from a server that answered; a failed fetch leaves it as it was.
PrintQueueList g_last;

// Timeout callback for httpSetTimeout: returning 0 tells libcups to stop waiting instead of trying
// again, so a silent server costs at most the timeout for each step.
int GiveUp(http_t *, void *) { return 0; }

// A connection to the server libcups names for this thread, read afresh (CUPS_SERVER,
// client.conf); null with the reason in state when nothing takes it.
http_t *Open(int timeoutMs, PrintSystemState &state)
{
    // Clearing the server makes libcups look it up again from the environment and client settings
    // instead of reusing an earlier choice.
    cupsSetServer(nullptr);
    const char *server = cupsServer();
    http_t *http = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr);
    if (!http) {
        // localhost is what libcups falls back on when nothing names a server.
        const bool named = qEnvironmentVariableIsSet("CUPS_SERVER") || (server && std::strcmp(server, "localhost") != 0);
        // Down when a named server did not take the connection, None when only the localhost
        // fallback was tried.
        state = named ? PrintSystemState::Down : PrintSystemState::None;
        return nullptr;
    }
    httpSetTimeout(http, timeoutMs / 1000.0, GiveUp, nullptr);
    return http;
}

QString PrinterUri(const QString &queue)
{
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.toUtf8().constData());
    return QString::fromUtf8(uri);
}

// Both CUPS-Get-Printers and Get-Printer-Attributes ask for this list, so ReadQueues sees the same
// fields either way.
const char *const kQueueAttributes[] = {"printer-name", "printer-state", "printer-is-accepting-jobs",
                                        "printer-state-message", "media-supported", "media-default"};

// The queues of a response, one per printer group.
std::vector<PrintQueue> ReadQueues(ipp_t *response)
{
    std::vector<PrintQueue> queues;
    ipp_attribute_t *a = ippFirstAttribute(response);
    // The reply gives each printer as a run of printer-group attributes between other groups; the
    // outer loop skips ahead to the next run, and the inner loop folds one run into one
    // PrintQueue.
    while (a) {
        while (a && ippGetGroupTag(a) != IPP_TAG_PRINTER)
            a = ippNextAttribute(response);
        if (!a)
            break;
        PrintQueue q;
        for (; a && ippGetGroupTag(a) == IPP_TAG_PRINTER; a = ippNextAttribute(response)) {
            const char *name = ippGetName(a);
            if (!name)
                continue;
            const QByteArray n(name);
            // printer-state is clamped into 3..5, so any value the server sends lands on one of
            // PrintQueueState's three values.
            if (n == "printer-name")
                q.name = QString::fromUtf8(ippGetString(a, 0, nullptr));
            else if (n == "printer-state")
                q.state = PrintQueueState(std::clamp(ippGetInteger(a, 0), 3, 5));
            else if (n == "printer-is-accepting-jobs")
                q.accepting = ippGetBoolean(a, 0) != 0;
            else if (n == "printer-state-message")
                q.stateMessage = QString::fromUtf8(ippGetString(a, 0, nullptr));
            else if (n == "media-default")
                q.defaultMedia = QString::fromUtf8(ippGetString(a, 0, nullptr));
            else if (n == "media-supported")
                for (int i = 0; i < ippGetCount(a); ++i) {
                    const char *m = ippGetString(a, i, nullptr);
                    // A size the driver names only by its measures is "custom_<size>_<size>";
                    // the range of free sizes (custom_min, custom_max) is no paper.
                    if (!m || std::strncmp(m, "custom_min", 10) == 0 || std::strncmp(m, "custom_max", 10) == 0)
                        continue;
                    // Names that pwgMediaForPWG cannot resolve to a positive size are left out;
                    // the PWG size is kept in hundredths of a millimetre.
                    if (pwg_media_t *pwg = pwgMediaForPWG(m); pwg && pwg->width > 0 && pwg->length > 0)
                        q.media.push_back({QString::fromUtf8(m), pwg->width, pwg->length});
                }
        }
        // A run without printer-name is dropped, so every listed queue can be addressed by name.
        if (!q.name.isEmpty())
            queues.push_back(std::move(q));
    }
    return queues;
}

// Get-Printer-Attributes of one queue; Silent when the server does not answer.
PrintSystemState AskQueue(http_t *http, const QString &name, PrintQueue &queue)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(name).toUtf8().constData());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
    // cupsDoRequest frees the request, so only the response is deleted here.
    ipp_t *response = cupsDoRequest(http, request, "/");
    if (!response)
        return PrintSystemState::Silent;
    std::vector<PrintQueue> q = ReadQueues(response);
    ippDelete(response);
    // Answers only means the server replied; when the reply has no printer group, queue stays as
    // the caller passed it.
    if (!q.empty())
        queue = std::move(q.front());
    return PrintSystemState::Answers;
}

// Names of the IPP job-state values for the debug log; any other value reads "unknown", including
// the 0 that WatchPrintJob starts from.
const char *JobStateText(int state)
{
    switch (state) {
    case IPP_JSTATE_PENDING: return "pending";
    case IPP_JSTATE_HELD: return "held";
    case IPP_JSTATE_PROCESSING: return "processing";
    case IPP_JSTATE_STOPPED: return "stopped";
    case IPP_JSTATE_CANCELED: return "canceled";
    case IPP_JSTATE_ABORTED: return "aborted";
    case IPP_JSTATE_COMPLETED: return "completed";
    default: return "unknown";
    }
}

// Runs work on a thread of its own and hands its result to done on receiver's thread; after
// giveUpMs, done gets fallback instead and the worker's late result only reaches the cache.
template <typename R>
void RunOffThread(QObject *receiver, std::function<R()> work, std::function<void(const R &)> done, R fallback, int giveUpMs)
{
    // The worker, the finished handler and the timer share this, so the result outlives whichever
    // ends first, and delivered lets only one of the two handlers call done.
    struct Shared {
        std::atomic<bool> delivered{false};
        R result;
    };
    auto shared = std::make_shared<Shared>();
    auto deliver = std::make_shared<std::function<void(const R &)>>(std::move(done));
    // The worker only writes result; it is read on the receiver's thread after finished has been
    // emitted.
    QThread *thread = QThread::create([shared, work = std::move(work)] { shared->result = work(); });
    // The thread object deletes itself once it ends, whether or not its result was still wanted.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Both handlers take receiver as context, so neither runs once receiver is destroyed.
    QObject::connect(thread, &QThread::finished, receiver, [shared, deliver] {
        if (!shared->delivered.exchange(true))
            (*deliver)(shared->result);
    });
    // When the timer fires first, done gets fallback, and the later finished handler finds
    // delivered set and does nothing.
    QTimer::singleShot(giveUpMs, receiver, [shared, deliver, fallback] {
        if (!shared->delivered.exchange(true))
            (*deliver)(fallback);
    });
    thread->start();
}

} // namespace

QString PrintMedia::Text() const
{
    // iso_b4_250x353mm: class, size name, dimensions.
    const QStringList parts = name.split('_');
    // Custom sizes show their measures to 0.1 mm: 21000 x 29700 becomes "210.0 x 297.0 mm".
    if (parts.value(0) == QLatin1String("custom"))
        return QStringLiteral("%1 x %2 mm").arg(width / 100.0, 0, 'f', 1).arg(length / 100.0, 0, 'f', 1);
    // The middle parts name the size: iso_b4_250x353mm gives "b4", then "B4"; a name with fewer
    // than three parts is shown whole.
    QString size = parts.size() >= 3 ? parts.mid(1, parts.size() - 2).join(' ') : name;
    if (!size.isEmpty())
        size[0] = size[0].toUpper();
    // Only ISO and JIS B and C sizes get the class in front, giving "ISO B4 (250 x 353 mm)", while
    // na_letter_8.5x11in with 21590 x 27940 gives "Letter (216 x 279 mm)".
    if (parts.size() >= 3 && (parts[0] == "iso" || parts[0] == "jis") && (size.startsWith('B') || size.startsWith('C')))
        size = parts[0].toUpper() + ' ' + size;
    return QStringLiteral("%1 (%2 x %3 mm)").arg(size).arg(std::lround(width / 100.0)).arg(std::lround(length / 100.0));
}

const PrintMedia *PrintQueue::Match(int32_t widthTenths, int32_t lengthTenths, const QString &nameHint) const
{
    // With no hint given, the standard name for the size is looked up, so an exactly named paper
    // can win over a nearer one.
    const QString hint = nameHint.isEmpty() ? PrintMediaNameFor(widthTenths, lengthTenths) : nameHint;
    const PrintMedia *best = nullptr;
    int32_t bestOff = 0;
    for (const PrintMedia &m : media) {
        // Media sizes are hundredths of a millimetre; dividing by 10 gives the tenths the caller
        // passes.
        const int32_t w = m.width / 10, l = m.length / 10;
        // The offset is the larger of the two side differences: A4 media 21000 x 29700 against
        // 2100 x 2970 gives 0, and anything more than kPaperSlack (2 mm) off on either side is
        // skipped.
        const int32_t off = std::max(std::abs(w - widthTenths), std::abs(l - lengthTenths));
        if (off > kPaperSlack)
            continue;
        // A paper of the hinted name within the slack is returned at once, even if a nearer one
        // comes later.
        if (!hint.isEmpty() && m.name == hint)
            return &m;
        // Otherwise the smallest offset wins, and on ties the first one found.
        if (!best || off < bestOff) {
            best = &m;
            bestOff = off;
        }
    }
    return best;
}

QString PrintMediaNameFor(int32_t widthTenths, int32_t lengthTenths)
{
    // Each side must lie within 0.5 mm of a table entry: 2100 x 2970 gives "iso_a4_210x297mm" and
    // 1820 x 2570 gives "jis_b5_182x257mm"; a size that matches no entry gives an empty name.
    for (const NamedPaper &p : kNamedPapers)
        if (std::abs(p.width - widthTenths) <= 5 && std::abs(p.length - lengthTenths) <= 5)
            return QString::fromLatin1(p.name);
    return {};
}

const PrintQueue *PrintQueueList::Find(const QString &name) const
{
    for (const PrintQueue &q : queues)
        if (q.name == name)
            return &q;
    return nullptr;
}

const PrintQueue *PrintQueueList::Default() const
{
    for (const PrintQueue &q : queues)
        if (q.isDefault)
            return &q;
    // With no queue marked default, the first queue stands in; the result is null only when the
    // list is empty.
    return queues.empty() ? nullptr : &queues.front();
}

PrintQueueList FetchPrintQueues(int timeoutMs)
{
    PrintQueueList list;
    // Open fills list.state on failure, so a missing or refusing server returns at once with None
    // or Down and leaves the cache alone.
    http_t *http = Open(timeoutMs, list.state);
    if (!http)
        return list;
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
    ipp_t *response = cupsDoRequest(http, request, "/");
    if (!response) {
        // A connection that takes no request is Silent, with libcups's own reason in error.
        list.state = PrintSystemState::Silent;
        list.error = QString::fromUtf8(cupsLastErrorString());
        httpClose(http);
        return list;
    }
    list.state = PrintSystemState::Answers;
    list.queues = ReadQueues(response); // none: the server says "not found"
    ippDelete(response);
    // The user's default (LPDEST, PRINTER, lpoptions) before the server's.
    if (!list.queues.empty()) {
        // The default is asked for only when there are queues; the queue whose name equals it is
        // marked, and no queue is marked when it names none of them.
        const char *def = cupsGetDefault2(http);
        const QString name = def ? QString::fromUtf8(def) : QString();
        for (PrintQueue &q : list.queues)
            q.isDefault = q.name == name;
    }
    httpClose(http);
    std::lock_guard lock(g_cacheLock);
    // Only lists from an answering server reach the cache, copied under the lock after the
    // connection is closed.
    g_last = list;
    return list;
}

PrintJobResult SubmitPrintJob(const PrintJobTicket &ticket, int timeoutMs)
{
    PrintJobResult r;
    http_t *http = Open(timeoutMs, r.state);
    if (!http) {
        r.error = QStringLiteral("The print system is not running.");
        return r;
    }
    // Asking for the queue first checks that the server answers and also records the queue as it
    // stands at hand-over.
    r.state = AskQueue(http, ticket.queue, r.queue);
    if (r.state != PrintSystemState::Answers) {
        r.error = QStringLiteral("The print system does not answer.");
        httpClose(http);
        return r;
    }
    cups_option_t *options = nullptr;
    int count = 0;
    // Only a non-empty media name and a copy count above 1 become job options.
    if (!ticket.media.isEmpty())
        count = cupsAddOption("media", ticket.media.toUtf8().constData(), count, &options);
    if (ticket.copies > 1)
        count = cupsAddOption("copies", QByteArray::number(ticket.copies).constData(), count, &options);
    // cupsPrintFile2 returns the new job's id, or 0 when no job was created; the path goes through
    // QFile::encodeName into the local file-system encoding.
    r.jobId = cupsPrintFile2(http, ticket.queue.toUtf8().constData(), QFile::encodeName(ticket.file).constData(),
                             ticket.title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    r.sent = r.jobId > 0;
    if (!r.sent)
        r.error = QString::fromUtf8(cupsLastErrorString());
    httpClose(http);
    return r;
}

void WatchPrintJob(const QString &queue, int jobId, int watchMs, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    int last = 0;
    // Each round opens a fresh connection, so the loop can end somewhat after watchMs when the
    // server is slow.
    while (t.elapsed() < watchMs) {
        PrintSystemState s;
        http_t *http = Open(timeoutMs, s);
        // 0 stands for no answer this round; it never counts as a change.
        int state = 0;
        if (http) {
            ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(queue).toUtf8().constData());
            ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
            if (ipp_t *response = cupsDoRequest(http, request, "/")) {
                if (ipp_attribute_t *a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
                    state = ippGetInteger(a, 0);
                ippDelete(response);
            }
            httpClose(http);
        }
        // Only changes count: held and the ending states (canceled, aborted, completed, the
        // highest IPP values) are logged, and an ending state stops the watch.
        if (state != 0 && state != last) {
            last = state;
            if (state == IPP_JSTATE_HELD || state >= IPP_JSTATE_CANCELED)
                DebugPrint("Print job %d on \"%s\": %s\n", jobId, queue.toUtf8().constData(), JobStateText(state));
            if (state >= IPP_JSTATE_CANCELED)
                return;
        }
        // Polls about four times a second.
        QThread::msleep(250);
    }
    // Reached only when watchMs ran out; "unknown" when no round got an answer.
    DebugPrint("Print job %d on \"%s\": still %s\n", jobId, queue.toUtf8().constData(), JobStateText(last));
}

PrintQueueList LastPrintQueues()
{
    // Returns a copy, so callers keep it without holding the lock.
    std::lock_guard lock(g_cacheLock);
    return g_last;
}

void FetchPrintQueuesAsync(QObject *receiver, std::function<void(const PrintQueueList &)> done, int timeoutMs)
{
    PrintQueueList silent;
    silent.state = PrintSystemState::Silent;
    // Give-up time is 2 x timeoutMs + 200 ms, so 3000 gives 6200 ms.
    RunOffThread<PrintQueueList>(receiver, [timeoutMs] { return FetchPrintQueues(timeoutMs); }, std::move(done),
                                 silent, timeoutMs * 2 + 200);
}

void SubmitPrintJobAsync(QObject *receiver, const PrintJobTicket &ticket, bool removeFile,
                         std::function<void(const PrintJobResult &)> done, int timeoutMs)
{
    // The job is followed on a thread of its own, so the answer does not wait for the job's end.
    auto work = [ticket, removeFile, timeoutMs] {
        PrintJobResult r = SubmitPrintJob(ticket, timeoutMs);
        // The detached thread holds its own copies of ticket and result and outlives the worker;
        // the file is removed after the watch ends, up to 120 s later, or at once when nothing was
        // sent.
        std::thread([ticket, removeFile, timeoutMs, r] {
            if (r.sent)
                WatchPrintJob(ticket.queue, r.jobId, 120000, timeoutMs);
            if (removeFile)
                QFile::remove(ticket.file);
        }).detach();
        return r;
    };
    PrintJobResult silent;
    silent.state = PrintSystemState::Silent;
    // unknown tells the caller that the abandoned worker may still hand the job over.
    silent.unknown = true;
    silent.error = QStringLiteral("The print system does not answer.");
    silent.queue.name = ticket.queue;
    // 3 x timeoutMs + 200 ms leaves room for the connect, the queue query and the print request:
    // 9200 ms for 3000.
    RunOffThread<PrintJobResult>(receiver, std::move(work), std::move(done), silent, timeoutMs * 3 + 200);
}

} // namespace strandel
