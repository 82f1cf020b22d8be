// A temporary patient from one readable description: the page header <N>.PDF with
// the patient's texts, the identification file 0.<N> with its creation time (the
// exam time), and one test file per step whose traces are drawn from the
// simulated module's pulse shapes, not typed in:
//
//   patient = 1
//   study = 20                      # the study number; the files name 00000020.sty
//   created = 1211200000            # 0.<N>'s creation time
//   name = "SMITH JOHN"
//   id = "12345"
//   exam_date = "05/19/2008 08:00 AM"
//
//   step = 1                        # <step>.<N> from here to the next "step ="
//   trace = doppler                 # doppler, ppg, pvr, pressure or none
//   heart_rate = 72
//   amplitude = 120                 # trace units from the baseline to a beat's peak
//   samples = 600                   # the capture's sample count
//   window = 296                    # samples shown: the last ones
//   spectral = colour               # a Doppler spectral block: colour or grey
//
// Header texts: name, id, exam_date, and either the patient-information fields
// 4 to 8 as the operator types them, field4 .. field8, which q7gen stores as
// that screen does for the study (each behind the study's label for it, a field
// not given taking the study's default, field 5 the study's own name), or the
// lines as stored, left_line4, right_line1 .. right_line4, typed out whole. The
// fields need the study file, which `read_study` gives by its name
// ("00000010.sty"). page_name spells the page file (default "<N>.PDF").
// Step fields besides those
// above: baseline, gain, sweep_rate, probe, mark1, mark2, cuff (the second
// channel's pressure; a pressure trace deflates from it), systolic, module_value,
// output_label, result, captured (default 60 s per step after `created`), flags,
// study_name (to name another study), seed; window_end (the window's last sample,
// or "systolic": where a pressure step's deflating cuff reaches the systolic
// pressure, as the operator finds the flow returning); and for a TIMER step its
// marked symptoms, symptom1 .. symptom4 = "<mm:ss reading>" <side> <site>
// [<clock time>] (the stopwatch's final reading in `result`).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace q7gen {

struct PatientFile {
  std::string name;  // within the data folder
  std::vector<std::uint8_t> bytes;
};

// A study file's bytes by its name; false when there is none.
using StudyReader = std::function<bool(const std::string& study_file_name, std::vector<std::uint8_t>& bytes)>;

bool patient_from_text(std::string_view text, std::vector<PatientFile>& out, std::string& error,
                       const StudyReader& read_study = {});

}  // namespace q7gen
