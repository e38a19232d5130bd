#pragma once

#include <cstddef>
#include <string>

#include "core/error.hpp"
#include "logs/pull_logs.hpp"
#include "view/view.hpp"

namespace vorn {

// The view of `pr logs` for a front end that bounds a result's size, with
// its arguments part, log, start and count:
//   no part   the whole document when it fits, else the digest
//   digest    why CI failed first: the failing checks, the messages of kind
//             error (each keeping the end of a long content), the run, then
//             an index of the logs and the other interesting messages nearest
//             the end of the logs, each as far as the budget allows
//   checks, messages, logs (the index)    paged by start and count (from 0)
//   sections  one log's sections (log: its position in logs, from 0), paged
//   log       one log's lines, start being a line number (from 1)
// Whatever was left out, "result_cut.next" names the arguments that fetch it.
viewSpec pullRequestLogsView();

}  // namespace vorn
