// A window for the benchmark programs that drive the workbench's commands:
// it shows nothing, and prints its message boxes and errors on standard
// output and its progress on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "shell/window_ops.h"

namespace kestrel::bench {

class NoWindow : public WindowOps {
 public:
  void SetCaption(const std::string&) override {}
  void Show() override {}
  void EnableInput(bool) override {}
  void Repaint() override {}
  void ProcessEvents() override {}
  void PostAutomationMessage() override {}
  void SetButtonCaption(Button, const std::string&) override {}
  void SetEditText(Edit, const std::string&) override {}
  void SetEditColour(Edit, EditColour) override {}
  bool ShowErrorDialogChecked() const override { return false; }
  void SetShowErrorDialogChecked(bool) override {}
  void SetStatusText(const std::string&) override {}
  void ReportChanged() override {}
  void SelectionChanged() override {}
  void ScrollReportToTop() override {}
  void MessageBox(const std::string& text, const std::string&) override { std::printf("  box: %s\n", text.c_str()); }
  void ShowError(const std::string& message) override { std::printf("  error: %s\n", message.c_str()); }
  void ShowAbout() override {}
  bool AskSaveFileName(const std::string&, const std::string&, std::string&) override { return false; }
  void PrintReport(const std::vector<std::string>&, const std::string&) override {}
  void ShowProgress(const std::string& text) override { std::fprintf(stderr, "\r%s\x1b[K", text.c_str()); }
  void EndProgress() override { std::fprintf(stderr, "\r\x1b[K"); }
};

}  // namespace kestrel::bench
