/*
 * Shows a worker's progress in a list and holds back closing while the worker runs. OnInitDialog
 * registers the dialog as the progress view and starts the worker. The worker's AppendLine and
 * EnableOk calls only queue thread events, which OnProgressLine and OnEnableOk handle on the
 * dialog's thread, where the controls may be touched. OK, Esc and the close box go through
 * MayClose before the modal loop ends, except for a close that cannot be vetoed.
 */
#include "flashwright/firmware_update_dlg.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>

#include "flashwright/firmware_icon.h"

namespace {

// Event ids that tell the worker's two kinds of wxEVT_THREAD event apart in the constructor's
// bindings.
enum { kProgressLineEvent = 1, kEnableOkEvent = 2 };

wxString FromBytes(const std::string& text) {
  // FromUTF8 gives an empty string for invalid input, so an empty result from text that is not
  // empty means the bytes were not UTF-8.
  wxString s = wxString::FromUTF8(text);
  // A file name need not be UTF-8; show its bytes rather than nothing.
  if (s.empty() && !text.empty()) s = wxString(text.data(), wxConvISO8859_1, text.size());
  return s;
}

}  // namespace

CFirmwareUpdateDlg::CFirmwareUpdateDlg() : m_hIcon(LoadFirmwareIcons()) {
  Create(nullptr, IDD, "VELMORA Doppler Interface Update", wxDefaultPosition, wxDefaultSize,
         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  // Dialog units follow the dialog's font, as the template's 8-point sans serif.
  SetFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS));
  // Sizes and positions are in dialog units, so the font has to be set before the first
  // conversion.
  SetClientSize(ConvertDialogToPixels(wxSize(320, 200)));
  auto* ok = new wxButton(this, wxID_OK, "OK", ConvertDialogToPixels(wxPoint(260, 7)),
                          ConvertDialogToPixels(wxSize(50, 14)));
  ok->SetDefault();
  new wxListBox(this, IDC_PROGRESS_LIST, ConvertDialogToPixels(wxPoint(7, 13)),
                ConvertDialogToPixels(wxSize(241, 156)), 0, nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
  CentreOnScreen();

  Bind(wxEVT_INIT_DIALOG, &CFirmwareUpdateDlg::OnInitDialog, this);
  Bind(wxEVT_PAINT, &CFirmwareUpdateDlg::OnPaint, this);
  Bind(wxEVT_BUTTON, &CFirmwareUpdateDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CFirmwareUpdateDlg::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &CFirmwareUpdateDlg::OnClose, this);
  Bind(wxEVT_CHAR_HOOK, &CFirmwareUpdateDlg::OnCharHook, this);
  Bind(wxEVT_THREAD, &CFirmwareUpdateDlg::OnProgressLine, this, kProgressLineEvent);
  Bind(wxEVT_THREAD, &CFirmwareUpdateDlg::OnEnableOk, this, kEnableOkEvent);
  Bind(wxEVT_LISTBOX, &CFirmwareUpdateDlg::OnListSelection, this, IDC_PROGRESS_LIST);
}

CFirmwareUpdateDlg::~CFirmwareUpdateDlg() {
  // The worker may outlive the dialog; from now on its reports go nowhere.
  SetProgressView(nullptr);
}

void CFirmwareUpdateDlg::OnInitDialog(wxInitDialogEvent& event) {
  m_list = wxDynamicCast(FindWindow(IDC_PROGRESS_LIST), wxListBox);
  wxDialog::OnInitDialog(event);
  SetIcons(m_hIcon);
  m_ok = wxDynamicCast(FindWindow(wxID_OK), wxButton);
  // The view is registered before the worker starts, so that its first lines already have a
  // receiver.
  SetProgressView(this);
  StartProgrammingThread();
  // Even a worker that ends at once cannot have OK enabled before this: its EnableOk call is only
  // queued and gets handled after this handler returns.
  m_ok->Disable();
  Trace(wxString("ok ") + (m_ok->IsEnabled() ? "enabled" : "disabled"));
}

// Draws the icon centred in the client area while the window is minimised; otherwise the event is
// passed on to the default painting.
void CFirmwareUpdateDlg::OnPaint(wxPaintEvent& event) {
  if (!IsIconized()) {
    event.Skip();
    return;
  }
  wxPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  const wxIcon icon = OnQueryDragIcon();
  const wxSize client = GetClientSize();
  // The added 1 rounds an odd remainder up: a client width of 37 with a 32-pixel icon gives (37 -
  // 32 + 1) / 2 = 3.
  dc.DrawIcon(icon, (client.x - icon.GetWidth() + 1) / 2, (client.y - icon.GetHeight() + 1) / 2);
}

wxIcon CFirmwareUpdateDlg::OnQueryDragIcon() const { return m_hIcon.GetIcon(wxSize(32, 32)); }

void CFirmwareUpdateDlg::OnOK(wxCommandEvent&) {
  // OK is off while the worker runs, but Enter or an accelerator may still get here.
  if (!MayClose()) return;
  Trace("closed ok");
  EndModal(wxID_OK);
}

void CFirmwareUpdateDlg::OnCancel(wxCommandEvent&) {
  if (!MayClose()) return;
  Trace("closed cancel");
  EndModal(wxID_CANCEL);
}

void CFirmwareUpdateDlg::OnCharHook(wxKeyEvent& event) {
  // Esc cancels, as in any dialog, though there is no Cancel button to press.
  if (event.GetKeyCode() != WXK_ESCAPE) {
    event.Skip();
    return;
  }
  // Sent as a button event so that Esc takes the same path through OnCancel, with its question, as
  // a Cancel button would.
  wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
  cancel.SetEventObject(this);
  ProcessWindowEvent(cancel);
}

void CFirmwareUpdateDlg::OnClose(wxCloseEvent& event) {
  // A close that cannot be vetoed skips the question, because a No could not be honoured.
  if (event.CanVeto() && !MayClose()) {
    event.Veto();
    return;
  }
  Trace("closed close-box");
  EndModal(wxID_CANCEL);
}

// True at once when no worker is running; otherwise the operator decides, with No as the default
// button. A Yes only lets the dialog go and does not stop the worker.
bool CFirmwareUpdateDlg::MayClose() {
  if (!ProgrammingThreadRunning()) return true;
  Trace("confirm shown");
  wxMessageDialog ask(this,
                      "The board is being reprogrammed. Closing now can leave it without firmware.\n\n"
                      "Close anyway?",
                      GetTitle(), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
  const bool yes = ask.ShowModal() == wxID_YES;
  Trace(yes ? "confirm yes" : "confirm no");
  return yes;
}

void CFirmwareUpdateDlg::OnProgressLine(wxThreadEvent& event) {
  const unsigned n = m_list->Append(event.GetString());
  // Rows are taller here than the template's font made them; keep the newest in view.
  m_list->EnsureVisible(static_cast<int>(n));
  // The text is read back from the control, so the log holds what the list really shows.
  Trace("line " + m_list->GetString(n));
}

void CFirmwareUpdateDlg::OnEnableOk(wxThreadEvent&) {
  m_ok->Enable();
  Trace(wxString("ok ") + (m_ok->IsEnabled() ? "enabled" : "disabled"));
  TraceGeometry();
}

void CFirmwareUpdateDlg::OnListSelection(wxCommandEvent&) {
  // The list only shows progress; nothing in it can be chosen.
  m_list->SetSelection(wxNOT_FOUND);
}

// Runs on the worker's thread and so must not touch the list. wxQueueEvent takes ownership of the
// event, which is why it is not deleted here; events are handled in the order they were queued, so
// the lines keep their order.
void CFirmwareUpdateDlg::AppendLine(const std::string& text) {
  auto* event = new wxThreadEvent(wxEVT_THREAD, kProgressLineEvent);
  event->SetString(FromBytes(text));
  wxQueueEvent(this, event);
}

void CFirmwareUpdateDlg::EnableOk() { wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, kEnableOkEvent)); }

// The file is opened and closed for each line, so that every line is already written out if the
// process ends abruptly.
void CFirmwareUpdateDlg::Trace(const wxString& what) const {
  const char* path = std::getenv("FLASHWRIGHT_UI_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", what.utf8_str().data());
    std::fclose(f);
  }
}

void CFirmwareUpdateDlg::TraceGeometry() const {
  // Rectangles are logged as x, y, width and height, in screen coordinates.
  auto rect = [](const wxRect& r) { return wxString::Format("%d %d %d %d", r.x, r.y, r.width, r.height); };
  Trace("title " + GetTitle());
  Trace("client " + rect(wxRect(GetClientAreaOrigin() + GetScreenPosition(), GetClientSize())));
  Trace("okbutton " + rect(m_ok->GetScreenRect()));
  Trace("list " + rect(m_list->GetScreenRect()));
}
