// The Qt main window: every control of the workbench at its place, routed to
// the toolkit-free TMainForm. Each handler runs through TMainForm::RunHandler,
// since no exception may cross Qt's event loop.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "shell/window_ops.h"

class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace kestrel {
class TMainForm;
}

namespace kestrel::app {

class AboutBox;
class RadioGroup;

constexpr int kClientWidth = 1028;
constexpr int kClientHeight = 679;
constexpr int kButtonCount = 9;

// 8-point sans-serif, the nearest face to the one the window was drawn in.
QFont WindowFont();
// 8-point serif, for the Validate All button.
QFont SerifFont();

// Prepares the save dialog: one filter "Text files (*.txt)" that matches
// .txt in any case, the folder, the proposed name, confirmation before
// replacing, no default extension.
void ConfigureSaveDialog(QFileDialog& dialog, const QString& folder, const QString& proposed_name);

class QtMainWindow : public QWidget, public WindowOps {
 public:
  QtMainWindow();
  ~QtMainWindow() override;

  // Connects the controls to the form's handlers; call before FormCreate.
  void Attach(TMainForm& form);
  // Step 4 of the start: the About box, created hidden.
  void CreateAboutBox();
  // Puts the window in the middle of the primary screen.
  void Centre();

  // WindowOps.
  void SetCaption(const std::string& caption) override;
  void Show() override;
  void EnableInput(bool enabled) override;
  void Repaint() override;
  void ProcessEvents() override;
  void PostAutomationMessage() override;
  void SetButtonCaption(Button button, const std::string& caption) override;
  void SetEditText(Edit edit, const std::string& text) override;
  void SetEditColour(Edit edit, EditColour colour) override;
  bool ShowErrorDialogChecked() const override;
  void SetShowErrorDialogChecked(bool checked) override;
  void SetStatusText(const std::string& text) override;
  void ShowProgress(const std::string& text) override;
  void ReportChanged() override;
  void SelectionChanged() override;
  void ScrollReportToTop() override;
  void MessageBox(const std::string& text, const std::string& caption) override;
  void ShowError(const std::string& message) override;
  void ShowAbout() override;
  bool AskSaveFileName(const std::string& initial_folder, const std::string& proposed_name,
                       std::string& chosen_path) override;
  void PrintReport(const std::vector<std::string>& lines, const std::string& job_title) override;
  void SetReportTabStops(const std::vector<int>& points) override;
  void DisableGhosting() override;
  bool ServeWhileWaiting() override;

  // For tests and the screenshot: the controls.
  QPushButton* ButtonWidget(Button button) const { return buttons_[static_cast<std::size_t>(button)]; }
  QLineEdit* EditWidget(Edit edit) const { return edits_[static_cast<std::size_t>(edit)]; }
  QPlainTextEdit* ReportWidget() const { return report_; }
  RadioGroup* SelectionWidget() const { return selection_; }
  QStatusBar* StatusBarWidget() const { return status_bar_; }
  QColor EditColourValue(Edit edit) const;
  bool automation_pending() const { return automation_pending_; }
  bool input_enabled() const { return input_blocker_ == nullptr; }

  // The automation message's event type.
  static int AutomationEventType();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void SetFocusOrder();
  void Run(void (TMainForm::*handler)());
  // Runs a command through the form's handler, then closes the window if
  // it was closed while the command waited for a child.
  void RunCommand(const std::function<void()>& command);
  void ApplyTabStops();
  void ApplyGhosting();
  // True once the window system has reported the window exposed to Qt.
  bool Exposed() const;

  TMainForm* form_ = nullptr;
  AboutBox* about_ = nullptr;
  QObject* input_blocker_ = nullptr;
  QFrame* panel_ = nullptr;
  QToolButton* save_button_ = nullptr;
  QToolButton* print_button_ = nullptr;
  QToolButton* about_button_ = nullptr;
  QPushButton* close_button_ = nullptr;
  QCheckBox* show_error_dialog_ = nullptr;
  RadioGroup* selection_ = nullptr;
  QPlainTextEdit* report_ = nullptr;
  QStatusBar* status_bar_ = nullptr;
  std::array<QPushButton*, kButtonCount> buttons_{};
  std::array<QLineEdit*, kEditCount> edits_{};
  std::array<QColor, kEditCount> edit_normal_{};
  std::vector<std::string> report_mirror_;
  std::vector<int> tab_points_;
  bool ghosting_disabled_ = false;
  bool automation_pending_ = false;
  bool waiting_ = false;          // in ServeWhileWaiting
  bool close_requested_ = false;  // closed while waiting: closes after the command
};

}  // namespace kestrel::app
