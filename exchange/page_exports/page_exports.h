// The export modules that hand finished pages to outside programs, each a
// built-in program called once per exported patient and once with "END":
// SMTPEX mails numbered .vlx copies, VELMPDF turns the batch into one PDF file,
// VELMVEX copies the page and opens it in a viewer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/buttons.h"

int smtpex_export(int argc, char** argv);
int velmpdf_export(int argc, char** argv);
int velmvex_export(int argc, char** argv);

// The mail text block of one page: four lines and two empty ones, in CR LF.
std::string mail_text_block(std::string_view output_name, std::string_view name, std::string_view type,
                            std::string_view date);

// Console lines 5..24 of the mail results: the sender's output placed as the
// console writes it (a line feed or the 80th column starts a line, other control
// characters skipped), cut after line 24.
inline constexpr int kMailResultsFirstLine = 5;
inline constexpr int kMailResultsLastLine = 24;
std::vector<std::string> mail_results_layout(std::string_view output);

extern ButtonDef mail_results_buttons[];
