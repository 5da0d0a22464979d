#pragma once
// The print system's queues, their papers and states, and job hand-over, through libcups. Every
// call here may wait on the scheduler, so the blocking ones run on a worker thread only; each
// is bounded (connect and every request), and the asynchronous forms give up waiting on the
// worker besides. libcups finds the server itself: CUPS_SERVER, client.conf, lpoptions.
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "platform/printsystem.h"

class QObject;

namespace strandel {

// One paper a queue offers, by its self-describing name (iso_b4_250x353mm).
struct PrintMedia {
    QString name;
    int32_t width = 0, length = 0; // hundredths of a millimetre, portrait
    QString Text() const;          // "ISO B4 (250 x 353 mm)"
};

enum class PrintQueueState : uint8_t { Idle = 3, Processing = 4, Stopped = 5 };

struct PrintQueue {
    QString name;
    bool isDefault = false;
    PrintQueueState state = PrintQueueState::Idle;
    bool accepting = true;
    QString stateMessage;
    std::vector<PrintMedia> media;
    QString defaultMedia;
    // The paper that stands for width x length (0.1 mm): the same name first, else the nearest
    // within a few millimetres; null when the queue has none.
    const PrintMedia *Match(int32_t widthTenths, int32_t lengthTenths, const QString &nameHint = {}) const;
};

struct PrintQueueList {
    PrintSystemState state = PrintSystemState::None;
    std::vector<PrintQueue> queues;
    QString error;
    const PrintQueue *Find(const QString &name) const;
    const PrintQueue *Default() const;
};

// The name under which the print system knows a paper of width x length (0.1 mm), when it is
// one of the standard sizes that name ISO and JIS papers apart.
QString PrintMediaNameFor(int32_t widthTenths, int32_t lengthTenths);

// Blocking: for a worker thread. Every step gives up after timeoutMs.
PrintQueueList FetchPrintQueues(int timeoutMs);

struct PrintJobTicket {
    QString queue, file, title, media;
    int copies = 1;
};
struct PrintJobResult {
    PrintSystemState state = PrintSystemState::None;
    bool sent = false;
    bool unknown = false; // the wait ended before the hand-over did: the job may still be sent
    int jobId = 0;
    QString error;    // why it was not sent
    PrintQueue queue; // as it was when the job was handed over
};
// Blocking: sends the PDF file as a job. The file is left where it is.
PrintJobResult SubmitPrintJob(const PrintJobTicket &ticket, int timeoutMs);
// Blocking: follows the job until it ends (or watchMs pass) and writes its state to the debug log.
void WatchPrintJob(const QString &queue, int jobId, int watchMs, int timeoutMs);

// The last list any fetch brought, for code that must not wait (empty before the first).
PrintQueueList LastPrintQueues();

// On a thread of their own; done runs on receiver's thread, not at all once it is gone. A worker
// that has not come back after timeoutMs plus a margin is given up: done then gets Silent.
void FetchPrintQueuesAsync(QObject *receiver, std::function<void(const PrintQueueList &)> done, int timeoutMs);
// Submits, then (on the same worker) follows the job for the debug log; the file is removed
// afterwards when removeFile is set.
void SubmitPrintJobAsync(QObject *receiver, const PrintJobTicket &ticket, bool removeFile,
                         std::function<void(const PrintJobResult &)> done, int timeoutMs);

} // namespace strandel
