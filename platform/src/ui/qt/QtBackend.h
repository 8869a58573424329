// The graphical backend on Qt widgets.  The library is loaded on demand by
// the backend choice (HUBRIX_UI=qt, or a display with no choice made); the
// functions below also let programs and tests that link it reach the widgets.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/ui_backend.h"

class QFontMetrics;
class QRect;
class QString;
class QWidget;

#define HUBRIX_UI_QT_API __attribute__((visibility("default")))

namespace plat::ui::qt {

// Starts the toolkit (once) and makes the backend; null and `why` when the
// toolkit cannot start.
HUBRIX_UI_QT_API std::shared_ptr<Backend> MakeBackend(std::string& why);

// Runs `call` on the toolkit's thread and waits for it (at most `ms` real
// milliseconds); false when the toolkit is not running or time ran out.
HUBRIX_UI_QT_API bool RunOnGui(std::function<void()> call, unsigned ms = 10000);

// On the toolkit's thread: the widget that shows a top-level window of the
// model, or null.
HUBRIX_UI_QT_API QWidget* WidgetOf(WindowHandle handle);
// On the toolkit's thread: the widget of each control of a shown window (of
// the active page for a sheet), in the template's order; null where a
// control has none.
HUBRIX_UI_QT_API std::vector<QWidget*> ControlWidgets(WindowHandle handle);
// The height that lines of text measured as `br` (QFontMetrics::boundingRect)
// take: each line the font's height, with the spacing between lines and
// none below the last.
HUBRIX_UI_QT_API int LinesHeight(const QFontMetrics& fm, const QRect& br);
// A control's text as drawn: "&x" marks a mnemonic, "&&" is one "&".
HUBRIX_UI_QT_API QString WithoutMnemonics(const QString& text);

// The toolkit's warnings so far (platform-plugin notes left out).
HUBRIX_UI_QT_API std::vector<std::string> ToolkitWarnings();
// From now on a toolkit warning ends the process with a failure, also one
// printed while the process exits (window tests call this first).
HUBRIX_UI_QT_API void FailOnToolkitWarnings();
// On the toolkit's thread: the message box on show (the newest), or null.
HUBRIX_UI_QT_API QWidget* ActiveMessageBox();

}  // namespace plat::ui::qt
