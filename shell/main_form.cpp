/*
 * Connects the report pane and the selection list to the window through callbacks that capture
 * this object, and turns what a handler throws into an error box.
 */
#include "shell/main_form.h"

#include <exception>
#include <utility>

#include "catalogue/selection_list.h"

namespace kestrel {

TMainForm::TMainForm(WindowOps& window, MainFormEnvironment environment)
    : window_(window), environment_(std::move(environment)) {
  ReportRichEdit.on_change = [this] { window_.ReportChanged(); };
  FunctionSelectionRadioGroup.on_change = [this] { FunctionSelectionRadioGroupClick(); };
  FunctionSelectionRadioGroup.on_update = [this] { window_.SelectionChanged(); };
}

TMainForm::~TMainForm() {
  // The window may go before the model: nothing may call back into it.
  ReportRichEdit.on_change = nullptr;
  FunctionSelectionRadioGroup.on_change = nullptr;
  FunctionSelectionRadioGroup.on_update = nullptr;
}

void TMainForm::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    window_.ShowError(error.what());
  } catch (...) {
    // A thrown value outside std::exception has no what() to show, so it gets a fixed text.
    window_.ShowError("Unknown exception");
  }
}

void TMainForm::FunctionSelectionRadioGroupClick() {
  // The kestrel:: qualifier reaches the free function; the bare name would find this member, which
  // takes no argument.
  kestrel::FunctionSelectionRadioGroupClick(FunctionSelectionRadioGroup);
}

void TMainForm::AboutSpeedButtonClick() { window_.ShowAbout(); }

bool TMainForm::SetPriority(platform::ThreadPriority priority) {
  // A set seam replaces the platform call altogether.
  return environment_.set_thread_priority ? environment_.set_thread_priority(priority)
                                          : platform::SetCurrentThreadPriority(priority);
}

}  // namespace kestrel
