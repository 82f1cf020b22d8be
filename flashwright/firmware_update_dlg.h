// The programmer's one dialog: a progress list and an OK button that comes on
// when the worker has finished. The worker reports through ProgressView on its
// own thread; the dialog turns each report into an event for its own thread.
#pragma once

#include <wx/dialog.h>
#include <wx/iconbndl.h>

#include <string>

#include "flashwright/programming_thread.h"

class wxButton;
class wxListBox;
class wxThreadEvent;

class CFirmwareUpdateDlg : public wxDialog, private ProgressView {
 public:
  enum { IDD = 102, IDC_PROGRESS_LIST = 1000 };

  CFirmwareUpdateDlg();
  ~CFirmwareUpdateDlg() override;

  wxIcon OnQueryDragIcon() const;

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnProgressLine(wxThreadEvent& event);
  void OnEnableOk(wxThreadEvent& event);
  void OnListSelection(wxCommandEvent& event);
  // Closing mid-write can leave the board without firmware: ask first.
  bool MayClose();

  // ProgressView, on the worker's thread.
  void AppendLine(const std::string& text) override;
  void EnableOk() override;

  // Test hook: with FLASHWRIGHT_UI_LOG set, what the dialog shows is appended to
  // that file as it happens, read back from the controls.
  void Trace(const wxString& what) const;
  void TraceGeometry() const;

  wxIconBundle m_hIcon;
  wxListBox* m_list = nullptr;
  wxButton* m_ok = nullptr;
};
