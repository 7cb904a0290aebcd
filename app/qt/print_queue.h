// Handing a finished PDF to a CUPS print queue and following the job until
// the queue has printed it. Printing through the toolkit's own queue path
// drops the queue's answer, so a refused, lost or stuck job would look
// like a printed one; here every such end is an error.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kestrel::app {

// Prints the PDF at pdf_path on `queue` as one job named `title` and
// returns once the queue reports it completed. Throws, with a message that
// begins "Unable to print on <queue>: ", when the queue is gone, stopped or
// refuses the job, when the job is cancelled or aborted there, or when it
// has not completed within `wait`; a job still in the queue then is
// cancelled, so that it cannot come out later, and the message says whether
// the cancel took. A job the server no longer knows (one without job
// history forgets finished jobs), or a server that has not answered by the
// end of the wait (it is asked again until then), is an error too, whose
// message says the job may have printed. `while_waiting` runs between two looks at the job (to keep a
// window painted).
void PrintPdfOnQueue(const std::string& queue, const std::string& pdf_path, const std::string& title,
                     std::chrono::milliseconds wait, const std::function<void()>& while_waiting);

}  // namespace kestrel::app
