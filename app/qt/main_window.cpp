#include "app/qt/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QThread>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

#include "app/qt/about_box.h"
#include "app/qt/icons.h"
#include "app/qt/radio_group.h"
#include "app/qt/report_printer.h"
#include "app/qt/x11_ghosting.h"
#include "shell/main_form.h"

namespace kestrel::app {

namespace {

struct Place {
  int left, top, width, height;
};

struct ButtonSpec {
  Button button;
  const char* name;
  const char* caption;
  Place place;
};

// In the order of the Button enumeration.
constexpr ButtonSpec kButtons[kButtonCount] = {
    {Button::Validate, "ValidateButton", "Validate", {32, 86, 97, 33}},
    {Button::Benchmark, "BenchmarkButton", "Benchmark", {32, 136, 97, 33}},
    {Button::AlignCheck, "AlignCheckButton", "Align Check", {40, 268, 75, 25}},
    {Button::OptimizeBenchStability, "OptimizeBenchStabilityButton", "Optimize Bench Stability", {16, 488, 121, 25}},
    {Button::Clear, "ClearButton", "Clear", {472, 599, 75, 25}},
    {Button::Clean, "CleanButton", "Clean", {472, 631, 75, 25}},
    {Button::ValidateAll, "ValidateAllButton", "Validate All", {592, 600, 105, 49}},
    {Button::BenchmarkAll, "BenchmarkAllButton", "Benchmark All", {728, 600, 121, 49}},
    {Button::BenchTest, "BenchTestButton", "Bench Test", {887, 439, 75, 25}},
};

enum class Shade { PaleYellow, Info, Plain };

struct EditSpec {
  Edit edit;
  const char* name;
  Place place;
  bool read_only;
  Shade shade;
};

// In the order of the Edit enumeration.
constexpr EditSpec kEdits[kEditCount] = {
    {Edit::AlignCheck, "AlignCheckEdit", {8, 233, 146, 21}, true, Shade::PaleYellow},
    {Edit::OptThreadPrority, "OptThreadProrityEdit", {8, 328, 145, 21}, true, Shade::PaleYellow},
    {Edit::OptNoOfReruns, "OptNoOfRerunsEdit", {8, 376, 145, 21}, true, Shade::PaleYellow},
    {Edit::OptMaxNoOfRunsScale, "OptMaxNoOfRunsScaleEdit", {8, 416, 145, 21}, true, Shade::PaleYellow},
    {Edit::BestPrecision, "BestPrecisionEdit", {8, 456, 145, 21}, true, Shade::PaleYellow},
    {Edit::Result, "ResultEdit", {9, 576, 121, 21}, false, Shade::Plain},
    {Edit::SpreadBench1, "SpreadBench1Edit", {865, 71, 121, 21}, false, Shade::Info},
    {Edit::SpreadBench2, "SpreadBench2Edit", {865, 111, 121, 21}, false, Shade::Info},
    {Edit::FunctionName, "FunctionNameEdit", {865, 151, 144, 21}, false, Shade::Info},
    {Edit::MaxSpreadBenchPercentage, "MaxSpreadBenchPercentageEdit", {865, 191, 121, 21}, true, Shade::Info},
    {Edit::AlignSpreadBench1, "AlignSpreadBench1Edit", {864, 247, 121, 21}, true, Shade::Info},
    {Edit::AlignSpreadBench2, "AlignSpreadBench2Edit", {864, 287, 121, 21}, true, Shade::Info},
    {Edit::AlignMaxSpreadBenchPercentage, "AlignMaxSpreadBenchPercentageEdit", {865, 327, 121, 21}, false, Shade::Info},
    {Edit::AlignFunctionName1, "AlignFunctionName1Edit", {865, 367, 144, 21}, false, Shade::Info},
    {Edit::AlignFunctionName2, "AlignFunctionName2Edit", {865, 407, 144, 21}, false, Shade::Info},
};

struct LabelSpec {
  const char* name;
  const char* caption;
  int left, top;
};

constexpr LabelSpec kLabels[] = {
    {"Label7", "Function Name", 463, 54},         {"Label6", "Align", 600, 55},
    {"Label3", "SubBench1", 640, 55},             {"Label4", "SubBench2", 704, 55},
    {"Label5", "Bench", 784, 55},                 {"Label8", "Benchmark 1", 864, 55},
    {"Label13", "Benchmark 2", 864, 95},          {"Label17", "Function Name", 864, 135},
    {"Label18", "Max Spread [%]", 864, 175},      {"Label1", "Benchmark 1", 864, 231},
    {"Label9", "Benchmark 2", 864, 271},          {"Label14", "Alignment Max Spread", 864, 311},
    {"Label15", "Function Name 1", 864, 351},     {"Label16", "Function Name 2", 864, 391},
    {"Label2", "OptThreadPrority", 8, 312},       {"Label19", "OptNoOfReruns", 8, 360},
    {"Label20", "OptMaxNoOfRunsScale", 8, 400},   {"Label12", "BestPrecision", 8, 440},
};

const QColor kPaleYellow(255, 255, 225);
const QColor kGreen(0, 128, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

constexpr int kStatusBarHeight = 19;
constexpr int kPanelHeight = 49;

// How long a window about to run a long command waits to be exposed, and
// how often it looks.
constexpr int kExposeWaitMs = 5000;
constexpr unsigned long kExposePollMs = 10;

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<int>(text.size())); }
std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }

void SetGeometry(QWidget* widget, const Place& place) {
  widget->setGeometry(place.left, place.top, place.width, place.height);
}

// The system's tooltip colours, which the info-coloured controls wear.
void UseInfoColours(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
  widget->setPalette(palette);
}

}  // namespace

QFont WindowFont() {
  QFont font;
  font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans", "Sans Serif"});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

QFont SerifFont() {
  QFont font;
  font.setFamilies({"MS Serif", "Liberation Serif", "Times New Roman", "DejaVu Serif", "Serif"});
  font.setStyleHint(QFont::Serif);
  font.setPointSize(8);
  return font;
}

void ConfigureSaveDialog(QFileDialog& dialog, const QString& folder, const QString& proposed_name) {
  // Qt's own dialog, whose name filter ignores case, so that the pattern
  // finds notes.TXT and notes.txt alike on a case-sensitive file system.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  dialog.setNameFilter("Text files (*.txt)");
  dialog.setDefaultSuffix(QString());
  dialog.setSizeGripEnabled(true);
  dialog.setDirectory(folder);
  dialog.selectFile(proposed_name);
}

QtMainWindow::QtMainWindow() {
  setObjectName("MainForm");
  setWindowTitle(TMainForm::kDesignCaption);
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  setBackgroundRole(QPalette::Button);  // the button face
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);
  BuildControls();
  SetFocusOrder();
}

QtMainWindow::~QtMainWindow() = default;

void QtMainWindow::BuildControls() {
  panel_ = new QFrame(this);
  panel_->setObjectName("Panel1");
  panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel_->setGeometry(0, 0, width(), kPanelHeight);

  auto picture_button = [this](const char* name, const QIcon& icon, const char* hint, int left) {
    auto* button = new QToolButton(panel_);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setGeometry(left, 16, 23, 22);
    button->setFocusPolicy(Qt::NoFocus);
    if (hint != nullptr) button->setToolTip(hint);
    return button;
  };
  save_button_ = picture_button("SaveAsSpeedButton", SaveIcon(), "Save Results", 24);
  print_button_ = picture_button("PrintSpeedButton", PrintIcon(), "Print Results", 56);
  about_button_ = picture_button("AboutSpeedButton", AboutIcon(), nullptr, 88);

  for (const ButtonSpec& spec : kButtons) {
    auto* button = new QPushButton(spec.caption, this);
    button->setObjectName(spec.name);
    SetGeometry(button, spec.place);
    buttons_[static_cast<std::size_t>(spec.button)] = button;
  }
  ButtonWidget(Button::ValidateAll)->setFont(SerifFont());

  show_error_dialog_ = new QCheckBox("ShowErrorDialogCheckBox", this);
  show_error_dialog_->setObjectName("ShowErrorDialogCheckBox");
  show_error_dialog_->setGeometry(24, 192, 97, 17);

  for (const EditSpec& spec : kEdits) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(spec.name);
    SetGeometry(edit, spec.place);
    edit->setReadOnly(spec.read_only);
    if (spec.shade == Shade::Info) {
      UseInfoColours(edit);
    } else if (spec.shade == Shade::PaleYellow) {
      QPalette palette = edit->palette();
      palette.setColor(QPalette::Base, kPaleYellow);
      edit->setPalette(palette);
    }
    edits_[static_cast<std::size_t>(spec.edit)] = edit;
    edit_normal_[static_cast<std::size_t>(spec.edit)] = edit->palette().color(QPalette::Base);
  }
  EditWidget(Edit::Result)->hide();  // never shown and never read

  selection_ = new RadioGroup("Function Selection", 2, this);
  selection_->setObjectName("FunctionSelectionRadioGroup");
  selection_->setGeometry(160, 69, 297, 588);

  report_ = new QPlainTextEdit(this);
  report_->setObjectName("ReportRichEdit");
  report_->setGeometry(463, 73, 386, 512);
  report_->setReadOnly(true);
  report_->setLineWrapMode(QPlainTextEdit::NoWrap);
  report_->setWordWrapMode(QTextOption::NoWrap);
  report_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  report_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  report_->setTabChangesFocus(true);
  report_->setFocusPolicy(Qt::ClickFocus);  // the Tab key passes it by
  report_->setUndoRedoEnabled(false);
  UseInfoColours(report_);

  close_button_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "&Close", this);
  close_button_->setObjectName("CloseBitBtn");
  close_button_->setGeometry(919, 620, 75, 25);
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);

  for (const LabelSpec& spec : kLabels) {
    auto* label = new QLabel(spec.caption, this);
    label->setObjectName(spec.name);
    label->adjustSize();
    label->move(spec.left, spec.top);
  }

  status_bar_ = new QStatusBar(this);
  status_bar_->setObjectName("StatusBar1");
  status_bar_->setSizeGripEnabled(true);
  status_bar_->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}

// The order in which Tab moves the keyboard focus; the report pane, the
// hidden edit and the picture buttons take none.
void QtMainWindow::SetFocusOrder() {
  const std::vector<QWidget*> order = {
      ButtonWidget(Button::BenchmarkAll),          ButtonWidget(Button::ValidateAll),
      ButtonWidget(Button::Benchmark),             close_button_,
      selection_,                                  ButtonWidget(Button::Validate),
      show_error_dialog_,                          EditWidget(Edit::SpreadBench1),
      EditWidget(Edit::SpreadBench2),              EditWidget(Edit::AlignMaxSpreadBenchPercentage),
      EditWidget(Edit::AlignFunctionName1),        EditWidget(Edit::AlignFunctionName2),
      EditWidget(Edit::FunctionName),              EditWidget(Edit::MaxSpreadBenchPercentage),
      ButtonWidget(Button::BenchTest),             ButtonWidget(Button::Clear),
      EditWidget(Edit::AlignSpreadBench1),         EditWidget(Edit::AlignSpreadBench2),
      ButtonWidget(Button::AlignCheck),            EditWidget(Edit::AlignCheck),
      ButtonWidget(Button::Clean),                 ButtonWidget(Button::OptimizeBenchStability),
      EditWidget(Edit::BestPrecision),             EditWidget(Edit::OptNoOfReruns),
      EditWidget(Edit::OptMaxNoOfRunsScale),       EditWidget(Edit::OptThreadPrority),
  };
  for (std::size_t i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
  order.front()->setFocus();
}

void QtMainWindow::Attach(TMainForm& form) {
  form_ = &form;
  connect(ButtonWidget(Button::Validate), &QPushButton::clicked, this, [this] { Run(&TMainForm::ValidateButtonClick); });
  connect(ButtonWidget(Button::Benchmark), &QPushButton::clicked, this, [this] { Run(&TMainForm::BenchmarkButtonClick); });
  connect(ButtonWidget(Button::AlignCheck), &QPushButton::clicked, this, [this] { Run(&TMainForm::AlignCheckButtonClick); });
  connect(ButtonWidget(Button::OptimizeBenchStability), &QPushButton::clicked, this,
          [this] { Run(&TMainForm::OptimizeBenchStabilityButtonClick); });
  connect(ButtonWidget(Button::Clear), &QPushButton::clicked, this, [this] { Run(&TMainForm::ClearButtonClick); });
  connect(ButtonWidget(Button::Clean), &QPushButton::clicked, this, [this] { Run(&TMainForm::CleanButtonClick); });
  connect(ButtonWidget(Button::ValidateAll), &QPushButton::clicked, this, [this] { Run(&TMainForm::ValidateAllButtonClick); });
  connect(ButtonWidget(Button::BenchmarkAll), &QPushButton::clicked, this,
          [this] { RunCommand([this] { form_->BenchmarkAllButtonClick(true); }); });
  connect(ButtonWidget(Button::BenchTest), &QPushButton::clicked, this, [this] { Run(&TMainForm::BenchTestButtonClick); });
  connect(save_button_, &QToolButton::clicked, this, [this] { Run(&TMainForm::SaveButtonClick); });
  connect(print_button_, &QToolButton::clicked, this, [this] { Run(&TMainForm::PrintSpeedButtonClick); });
  connect(about_button_, &QToolButton::clicked, this, [this] { Run(&TMainForm::AboutSpeedButtonClick); });
  selection_->on_request = [this](int index) {
    form_->RunHandler([this, index] { form_->FunctionSelectionRadioGroup.SetItemIndex(index); });
    SelectionChanged();  // shows the core's selection even when the change failed
  };
}

void QtMainWindow::Run(void (TMainForm::*handler)()) {
  if (form_ == nullptr) return;
  RunCommand([this, handler] { (form_->*handler)(); });
}

void QtMainWindow::RunCommand(const std::function<void()>& command) {
  form_->RunHandler(command);
  // Closed while a child ran: the command has stopped, and the window
  // closes now as it would have then.
  if (close_requested_) {
    close_requested_ = false;
    close();
  }
}

void QtMainWindow::CreateAboutBox() {
  if (about_ == nullptr) about_ = new AboutBox(this);
}

void QtMainWindow::Centre() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect client(QPoint(0, 0), size());
    client.moveCenter(screen->availableGeometry().center());
    move(client.topLeft());
  }
}

int QtMainWindow::AutomationEventType() {
  static const int type = QEvent::registerEventType();
  return type;
}

bool QtMainWindow::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(AutomationEventType())) {
    automation_pending_ = false;
    if (form_ != nullptr) RunCommand([this] { form_->HandleAutomationMessage(); });
    return true;
  }
  if (event->type() == QEvent::WinIdChange && ghosting_disabled_) ApplyGhosting();
  return QWidget::event(event);
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
  if (form_ == nullptr) {
    event->accept();
    return;
  }
  if (waiting_) {
    // A command waits for a candidate's child: it stops first (no results
    // block), and the window closes once it has.
    close_requested_ = true;
    event->ignore();
    return;
  }
  bool closed = false;
  form_->RunHandler([this, &closed] {
    form_->FormClose();
    closed = true;
  });
  if (closed) {
    event->accept();
  } else {
    event->ignore();  // the error box has shown why; closing again retries
  }
}

void QtMainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  panel_->setGeometry(0, 0, width(), kPanelHeight);
  status_bar_->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}

void QtMainWindow::SetCaption(const std::string& caption) { setWindowTitle(Local(caption)); }

void QtMainWindow::Show() {
  show();
  raise();
}

namespace {

// True when `watched` is the window or a widget inside it: the user's input
// to these is what the filters below drop.
bool InWindow(const QWidget* window, QObject* watched) {
  auto* widget = qobject_cast<QWidget*>(watched);
  return widget != nullptr && (widget == window || window->isAncestorOf(widget));
}

// Swallows the user's input to one window while it is disabled, without
// greying its controls the way QWidget::setEnabled(false) would: the
// automated start paints the window once with input off, and it should look
// as it will while the command runs.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(QWidget* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::Close: {
        // The desktop's close button reaches the native window first.
        if (watched == window_->windowHandle()) return true;
        return InWindow(window_, watched);
      }
      default:
        return false;
    }
  }

 private:
  QWidget* window_;
};

}  // namespace

void QtMainWindow::EnableInput(bool enabled) {
  if (!enabled && input_blocker_ == nullptr) {
    input_blocker_ = new InputBlocker(this);
    qApp->installEventFilter(input_blocker_);
  } else if (enabled && input_blocker_ != nullptr) {
    qApp->removeEventFilter(input_blocker_);
    delete input_blocker_;
    input_blocker_ = nullptr;
  }
}

namespace {

// While a command waits for a child: the user's input to the window is
// dropped (no command may start inside another), but for the Close button;
// the desktop's close button arrives as a close event, which passes.
class WaitingInputFilter : public QObject {
 public:
  WaitingInputFilter(QWidget* window, QWidget* close_button)
      : window_(window), close_button_(close_button) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        if (watched == close_button_) return false;
        [[fallthrough]];
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
        return InWindow(window_, watched);
      default:
        return false;
    }
  }

 private:
  QWidget* window_;
  QWidget* close_button_;
};

}  // namespace

bool QtMainWindow::ServeWhileWaiting() {
  if (DisplayLost() || waiting_) return close_requested_;
  waiting_ = true;
  WaitingInputFilter filter(this, close_button_);
  qApp->installEventFilter(&filter);
  QCoreApplication::processEvents();
  qApp->removeEventFilter(&filter);
  FlushDisplay();
  waiting_ = false;
  return close_requested_;
}

bool QtMainWindow::Exposed() const { return windowHandle() != nullptr && windowHandle()->isExposed(); }

void QtMainWindow::Repaint() {
  // Paints what is pending now, without handling any input: the long
  // commands call this between candidates instead of returning to the loop.
  // Qt drops every paint of a window it has not seen exposed. When the
  // window system exposes it late (a window manager that maps it after the
  // command started), the news is among the pending events: they are taken
  // in first, without input and without waiting. A window that stays
  // unexposed (minimised, on another desktop) is not painted, and the
  // command goes on.
  if (isVisible() && !Exposed() && !DisplayLost()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  repaint();
  FlushDisplay();
}

void QtMainWindow::ProcessEvents() {
  if (DisplayLost()) return;
  QCoreApplication::processEvents();
  if (!isVisible()) return;
  // A window manager maps a shown window, and the window system exposes it,
  // only once the manager has taken it in; a long command that started
  // before would paint into nothing until it ends. So the window waits for
  // its first expose, a few seconds at most (a manager that never maps it
  // does not hold the command up), then paints once. It polls instead of
  // sleeping in the event loop, so that a display that goes away meanwhile
  // is seen before Qt reads from it (Qt ends the process on a broken
  // connection).
  const QDeadlineTimer deadline(kExposeWaitMs);
  while (!Exposed() && !deadline.hasExpired()) {
    QThread::msleep(kExposePollMs);
    if (DisplayLost()) return;
    QCoreApplication::processEvents();
  }
  Repaint();
}

void QtMainWindow::PostAutomationMessage() {
  automation_pending_ = true;
  QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(AutomationEventType())));
}

void QtMainWindow::SetButtonCaption(Button button, const std::string& caption) {
  ButtonWidget(button)->setText(Local(caption));
}

void QtMainWindow::SetEditText(Edit edit, const std::string& text) { EditWidget(edit)->setText(Local(text)); }

void QtMainWindow::SetEditColour(Edit edit, EditColour colour) {
  QColor value = edit_normal_[static_cast<std::size_t>(edit)];
  switch (colour) {
    case EditColour::Normal:
      break;
    case EditColour::Green:
      value = kGreen;
      break;
    case EditColour::Yellow:
      value = kYellow;
      break;
    case EditColour::Red:
      value = kRed;
      break;
  }
  QLineEdit* widget = EditWidget(edit);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, value);
  widget->setPalette(palette);
}

QColor QtMainWindow::EditColourValue(Edit edit) const { return EditWidget(edit)->palette().color(QPalette::Base); }

bool QtMainWindow::ShowErrorDialogChecked() const { return show_error_dialog_->isChecked(); }

void QtMainWindow::SetShowErrorDialogChecked(bool checked) { show_error_dialog_->setChecked(checked); }

void QtMainWindow::SetStatusText(const std::string& text) { status_bar_->showMessage(Local(text)); }

// The command repaints the window itself between steps, so the status bar
// shows each step as it comes.
void QtMainWindow::ShowProgress(const std::string& text) { SetStatusText(text); }

// Mirrors the core's lines into the pane, touching only the lines that
// changed, so that appending keeps the view where it is and a long run does
// not re-lay the whole text after every line.
void QtMainWindow::ReportChanged() {
  if (form_ == nullptr) return;
  const std::vector<std::string>& lines = form_->ReportRichEdit.Lines();
  if (lines.empty()) {
    report_->clear();
    report_mirror_.clear();
    return;
  }
  QTextDocument* document = report_->document();
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  const std::size_t common = std::min(lines.size(), report_mirror_.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (lines[i] == report_mirror_[i]) continue;
    QTextCursor block(document->findBlockByNumber(static_cast<int>(i)));
    block.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    block.insertText(Local(lines[i]));
  }
  if (lines.size() < report_mirror_.size()) {
    // Everything after the last kept line goes, with its line break.
    QTextCursor tail(document->findBlockByNumber(static_cast<int>(lines.size()) - 1));
    tail.movePosition(QTextCursor::EndOfBlock);
    tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    tail.removeSelectedText();
  }
  cursor.endEditBlock();
  for (std::size_t i = report_mirror_.size(); i < lines.size(); ++i) {
    if (i == 0) {
      report_->setPlainText(Local(lines[0]));
    } else {
      report_->appendPlainText(Local(lines[i]));
    }
  }
  report_mirror_ = lines;
}

void QtMainWindow::SelectionChanged() {
  if (form_ == nullptr) return;
  selection_->Mirror(form_->FunctionSelectionRadioGroup.Items(), form_->FunctionSelectionRadioGroup.ItemIndex());
}

void QtMainWindow::ScrollReportToTop() {
  QTextCursor cursor = report_->textCursor();
  cursor.movePosition(QTextCursor::Start);
  report_->setTextCursor(cursor);
  report_->ensureCursorVisible();
  report_->horizontalScrollBar()->setValue(0);
}

// The texts of both boxes may come from a candidate (its input, its
// failure): plain text always, never taken for markup.
void QtMainWindow::MessageBox(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::NoIcon, Local(caption), Local(text), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void QtMainWindow::ShowError(const std::string& message) {
  // The run stopped because the user closed the window: nothing to tell.
  if (close_requested_) return;
  QMessageBox box(QMessageBox::Critical, "Kestrel", Local(message), QMessageBox::Ok, isVisible() ? this : nullptr);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void QtMainWindow::ShowAbout() {
  CreateAboutBox();
  about_->ShowModal();
}

bool QtMainWindow::AskSaveFileName(const std::string& initial_folder, const std::string& proposed_name,
                                   std::string& chosen_path) {
  QFileDialog dialog(this);
  ConfigureSaveDialog(dialog, Local(initial_folder), Local(proposed_name));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  chosen_path = Local(dialog.selectedFiles().constFirst());
  return true;
}

void QtMainWindow::PrintReport(const std::vector<std::string>& lines, const std::string& job_title) {
  PrintOnDefaultPrinter(lines, job_title, report_->font(), tab_points_, [this] { Repaint(); });
}

void QtMainWindow::SetReportTabStops(const std::vector<int>& points) {
  tab_points_ = points;
  ApplyTabStops();
}

void QtMainWindow::ApplyTabStops() {
  QTextDocument* document = report_->document();
  QTextOption option = document->defaultTextOption();
  option.setTabs(TabStops(tab_points_, report_->logicalDpiX()));
  option.setWrapMode(QTextOption::NoWrap);
  document->setDefaultTextOption(option);
}

void QtMainWindow::DisableGhosting() {
  ghosting_disabled_ = true;
  ApplyGhosting();
}

void QtMainWindow::ApplyGhosting() { RemovePingProtocol(this); }

}  // namespace kestrel::app
