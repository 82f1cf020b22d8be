// The page as a Secondary Capture object and its C-STORE to one peer (dcmtk).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/velmdcm/hand_off.h"

namespace velmdcm {

struct PeerSettings {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string called_ae;
  std::string calling_ae = "Q7WIN";
  int connect_s = 10;
  int acse_s = 30;
  int dimse_s = 60;
};

struct ObjectFields {
  std::string patient_name;
  std::string patient_id;
  StudyMoment moment;
  std::string study_uid;
  std::string series_uid;
  std::string sop_uid;
  std::string accession;
  std::string comments;
};

enum class StoreResult { kStored, kNoAssociation, kNotStored };

// Stores the rendered page (`raster`: render_page's bottom-up 2400 x 3150 indices)
// as an RGB Secondary Capture object. `reason` says what failed.
StoreResult store_page(const std::vector<std::uint8_t>& raster, const ObjectFields& fields,
                       const PeerSettings& peer, std::string& reason);

}  // namespace velmdcm
