/*
 * Turns one palette raster page into a DICOM Secondary Capture object in memory and sends it to a
 * peer with a single C-STORE. The object is built before any network work, so a failure there
 * opens no connection. After that the steps depend on each other: network, parameters,
 * association, accepted context, store, release. Each failure fills in the reason and returns
 * early, leaving the Session destructor to clean up. The result separates having no usable
 * association from a page that was not stored.
 */
#include "tools/velmdcm/dicom_store.h"

#include <cstdio>
#include <cstring>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/oflog/oflog.h>

#include "pages/raster/page_raster.h"

namespace velmdcm {
namespace {

constexpr const char* kSecondaryCapture = UID_SecondaryCaptureImageStorage;

// RGB rows top-down: the raster's last row is the page's first.
std::vector<std::uint8_t> rgb_rows(const std::vector<std::uint8_t>& raster) {
  // Three bytes per pixel, written in red, green, blue order.
  std::vector<std::uint8_t> rgb(kRasterBytes * 3);
  std::size_t out = 0;
  // Starting at kRasterHeight - 1 and ending at row 0 flips the page, since DICOM pixel data
  // begins with the top row.
  for (int y = kRasterHeight - 1; y >= 0; --y) {
    const std::uint8_t* row = raster.data() + static_cast<std::size_t>(y) * kRasterWidth;
    for (int x = 0; x < kRasterWidth; ++x) {
      // An index of kPaletteSize or more has no palette entry and is drawn as white, which keeps
      // the lookup inside the table.
      const PaletteEntry& c = page_palette[row[x] < kPaletteSize ? row[x] : static_cast<std::uint8_t>(kInkWhite)];
      rgb[out++] = c.red;
      rgb[out++] = c.green;
      rgb[out++] = c.blue;
    }
  }
  return rgb;
}

bool build_object(const std::vector<std::uint8_t>& raster, const ObjectFields& f, DcmDataset& ds) {
  bool ok = true;
  auto put = [&](const DcmTagKey& tag, const std::string& value) {
    // The insert stands before "&& ok" so that it still runs after an earlier failure; ok stays
    // false once any insert has failed.
    ok = ds.putAndInsertString(tag, value.c_str()).good() && ok;
  };
  put(DCM_SOPClassUID, kSecondaryCapture);
  put(DCM_SOPInstanceUID, f.sop_uid);
  put(DCM_StudyDate, f.moment.date);
  put(DCM_StudyTime, f.moment.time);
  put(DCM_ContentDate, f.moment.date);
  put(DCM_ContentTime, f.moment.time);
  put(DCM_AccessionNumber, f.accession);
  put(DCM_Modality, "OT");
  put(DCM_ConversionType, "WSD");
  put(DCM_ReferringPhysicianName, "");
  put(DCM_PatientName, f.patient_name);
  put(DCM_PatientID, f.patient_id);
  put(DCM_PatientBirthDate, "");
  put(DCM_PatientSex, "");
  put(DCM_StudyInstanceUID, f.study_uid);
  put(DCM_SeriesInstanceUID, f.series_uid);
  put(DCM_StudyID, "");
  put(DCM_SeriesNumber, "1");
  // A page reports one side, the other or both, which the page does not tell the
  // sender: Laterality is sent empty, as unknown, rather than left out.
  put(DCM_Laterality, "");
  put(DCM_InstanceNumber, "1");
  put(DCM_PatientOrientation, "");
  put(DCM_BurnedInAnnotation, "YES");  // the page shows the patient's name and ID
  // Comments are optional, so an empty text leaves the element out, unlike the elements above that
  // are sent empty.
  if (!f.comments.empty()) put(DCM_ImageComments, f.comments);
  put(DCM_PhotometricInterpretation, "RGB");
  ok = ds.putAndInsertUint16(DCM_SamplesPerPixel, 3).good() && ok;
  // 0 means the colours are interleaved pixel by pixel, which has to match the order rgb_rows
  // writes.
  ok = ds.putAndInsertUint16(DCM_PlanarConfiguration, 0).good() && ok;
  ok = ds.putAndInsertUint16(DCM_Rows, kRasterHeight).good() && ok;
  ok = ds.putAndInsertUint16(DCM_Columns, kRasterWidth).good() && ok;
  ok = ds.putAndInsertUint16(DCM_BitsAllocated, 8).good() && ok;
  ok = ds.putAndInsertUint16(DCM_BitsStored, 8).good() && ok;
  // The high bit is BitsStored - 1, so 8 stored bits give 7; change these together.
  ok = ds.putAndInsertUint16(DCM_HighBit, 7).good() && ok;
  ok = ds.putAndInsertUint16(DCM_PixelRepresentation, 0).good() && ok;
  const std::vector<std::uint8_t> rgb = rgb_rows(raster);
  // The dataset takes its own copy of the pixels, so rgb may go out of scope here.
  ok = ds.putAndInsertUint8Array(DCM_PixelData, rgb.data(), static_cast<unsigned long>(rgb.size())).good() && ok;
  return ok;
}

// Frees the network objects on every path out.
struct Session {
  // Both pointers stay null until dcmtk fills them in, and the destructor skips whatever was never
  // made.
  T_ASC_Network* net = nullptr;
  T_ASC_Association* assoc = nullptr;
  ~Session() {
    if (assoc) {
      // An association still held here was not released in good order, so it is aborted before its
      // memory is freed. It goes before the network it runs on.
      ASC_abortAssociation(assoc);
      ASC_destroyAssociation(&assoc);
    }
    if (net) ASC_dropNetwork(&net);
  }
};

}  // namespace

StoreResult store_page(const std::vector<std::uint8_t>& raster, const ObjectFields& fields,
                       const PeerSettings& peer, std::string& reason) {
  // dcmtk's own diagnostics would go to the console the instrument hides.
  OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
  DcmDataset ds;
  if (!build_object(raster, fields, ds)) {
    reason = "object not made";
    return StoreResult::kNotStored;
  }

  Session s;
  // These dcmtk time-outs are global to the process, not tied to this association, and must be set
  // before the connection is opened.
  dcmConnectionTimeout.set(peer.connect_s);
  // Socket reads and writes outside the DIMSE waits (the release among them).
  dcmSocketReceiveTimeout.set(peer.dimse_s);
  dcmSocketSendTimeout.set(peer.dimse_s);
  OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, peer.acse_s, &s.net);
  if (cond.bad()) {
    reason = std::string("network: ") + cond.text();
    return StoreResult::kNoAssociation;
  }
  T_ASC_Parameters* params = nullptr;
  cond = ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU);
  if (cond.bad()) {
    reason = std::string("network: ") + cond.text();
    return StoreResult::kNoAssociation;
  }
  ASC_setAPTitles(params, peer.calling_ae.c_str(), peer.called_ae.c_str(), nullptr);
  const std::string address = peer.host + ":" + std::to_string(peer.port);
  ASC_setPresentationAddresses(params, "localhost", address.c_str());
  // The peer picks one of these two transfer syntaxes for the context; both are uncompressed, as
  // is the pixel data.
  const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
  // Presentation context IDs must be odd, and 1 is the first.
  ASC_addPresentationContext(params, 1, kSecondaryCapture, syntaxes, 2);

  // Non-blocking with the ACSE time-out: a peer that takes the connection and never
  // answers must not hold the export.
  cond = ASC_requestAssociation(s.net, params, &s.assoc, nullptr, nullptr, DUL_NOBLOCK, peer.acse_s);
  if (cond.bad()) {
    // Once an association exists it owns params and the Session frees both; without one, params
    // must be freed here.
    if (!s.assoc) ASC_destroyAssociationParameters(&params);
    if (cond == DUL_ASSOCIATIONREJECTED) reason = "association rejected";
    else if (cond == DUL_READTIMEOUT) reason = "association timed out";
    else reason = "cannot connect to " + address + " (" + cond.text() + ")";
    return StoreResult::kNoAssociation;
  }
  const T_ASC_PresentationContextID context = ASC_findAcceptedPresentationContextID(s.assoc, kSecondaryCapture);
  // A peer can accept the association yet refuse this context. Valid IDs start at 1, so 0 means
  // that none was accepted.
  if (context == 0) {
    reason = "secondary capture not accepted";
    return StoreResult::kNoAssociation;
  }

  T_DIMSE_C_StoreRQ request;
  std::memset(&request, 0, sizeof request);
  request.MessageID = s.assoc->nextMsgID++;
  OFStandard::strlcpy(request.AffectedSOPClassUID, kSecondaryCapture, sizeof request.AffectedSOPClassUID);
  // The UID in the request must be the same as the SOPInstanceUID in the dataset; both come from
  // fields.sop_uid.
  OFStandard::strlcpy(request.AffectedSOPInstanceUID, fields.sop_uid.c_str(), sizeof request.AffectedSOPInstanceUID);
  request.DataSetType = DIMSE_DATASET_PRESENT;
  request.Priority = DIMSE_PRIORITY_MEDIUM;
  T_DIMSE_C_StoreRSP response;
  std::memset(&response, 0, sizeof response);
  DcmDataset* detail = nullptr;
  // The dataset is passed from memory, so the file name argument is null. Non-blocking mode with
  // dimse_s limits the wait for the peer's answer.
  cond = DIMSE_storeUser(s.assoc, context, &request, nullptr, &ds, nullptr, nullptr, DIMSE_NONBLOCKING,
                         peer.dimse_s, &response, &detail);
  // The peer may send status detail, which the caller has to free; with none, the pointer is still
  // null and delete does nothing.
  delete detail;
  // A good condition only means that a response came back; whether the peer kept the page is told
  // by the status below.
  if (cond.bad()) {
    reason = cond == DIMSE_NODATAAVAILABLE ? std::string("store timed out") : std::string("store: ") + cond.text();
    return StoreResult::kNotStored;
  }
  // Success and the warnings (coercion, elements discarded) mean the peer has it.
  const unsigned status = response.DimseStatus;
  if (status != STATUS_Success && status != 0xB000 && status != 0xB006 && status != 0xB007) {
    char text[48];
    std::snprintf(text, sizeof text, "store failed, status 0x%04X", status);
    reason = text;
    return StoreResult::kNotStored;
  }
  // Destroying the association sets s.assoc to null, so the Session does not abort it afterwards.
  // If the release fails, the Session aborts instead, and the page still counts as stored because
  // the peer has already confirmed it.
  if (ASC_releaseAssociation(s.assoc).good()) ASC_destroyAssociation(&s.assoc);
  return StoreResult::kStored;
}

}  // namespace velmdcm
