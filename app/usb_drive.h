// The USB drive D:: looked for each time the splash screen is shown. With it the
// temporary patients go to D:\VELMTEMP\ and the PDF exports to D:\VELMPDF\;
// without it (Cancel) the data folder is C:\DATA\ and Export Path 1 "D:\".
#pragma once

// Sets the data folder and Export Path 1 of hardware_setup.
void prepare_usb_folders();
