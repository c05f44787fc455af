#pragma once

// Shared by the front end's tests: a dialog seam that records instead of blocking. Package sources
// come from support/packages.h.
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "packer/widgets/dialogs.h"

namespace gui_test {

// Answers boxes and choosers from queues and records what they showed.
using Recorder = packer::widgets::QueuedDialogs;

}  // namespace gui_test
