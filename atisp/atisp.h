// atisp: in-system programming of the AT89C5131 through its USB DFU bootloader.
//
// A shared library loaded at run time by name. Every function that does work
// returns an int whose low byte is non-zero on success and 0 on failure; on
// failure ispGetLastError() tells why (the numbers below) and ispGetLastResult()
// may add a detail. Calls are serialised inside the library; one programming
// session per process.
//
// Typical session: ispInit, ispSelectDevice(ISP_DEVICE_AT89C5131),
// ispSelectCommHardware(ISP_HARDWARE_USB), ispOpenUsbPort, ispEraseDevice,
// ispBlankCheckDevice, ispFillBuffer("00"), ispParseHexFile(path),
// ispProgramDevice, ispVerifyDevice, ispEnterAppliMode(0, 0), ispCancel.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ATISP_BUILDING)
#define ATISP_API __attribute__((visibility("default")))
#else
#define ATISP_API
#endif

// ispSelectDevice: the only chip this library knows.
#define ISP_DEVICE_AT89C5131 3

// ispSelectCommHardware.
#define ISP_HARDWARE_RS232 0
#define ISP_HARDWARE_CAN 1
#define ISP_HARDWARE_USB 2

// ispSelectMemory.
#define ISP_MEMORY_FLASH 0

// ispReadSpecialByte / ispWriteSpecialByte. Writable: BSB, SSB, EB and SBV.
// The hardware byte is read-only here: clearing its bootloader jump bit over USB
// would leave a board that can no longer be reprogrammed this way.
#define ISP_BYTE_BOOTLOADER_VERSION 0
#define ISP_BYTE_BOOT_ID1 1
#define ISP_BYTE_BOOT_ID2 2
#define ISP_BYTE_BSB 3           // boot status byte
#define ISP_BYTE_SSB 4           // software security byte (0xFF: no security)
#define ISP_BYTE_EB 5            // extra byte
#define ISP_BYTE_SBV 6           // software boot vector
#define ISP_BYTE_HSB 7           // hardware byte
#define ISP_BYTE_MANUFACTURER 8
#define ISP_BYTE_DEVICE_ID1 9
#define ISP_BYTE_DEVICE_ID2 10
#define ISP_BYTE_DEVICE_ID3 11

// ispEnterAppliMode modes.
#define ISP_START_RESET 0  // restart the chip as after power-on (address unused)
#define ISP_START_JUMP 1   // jump to the given address

// Error numbers (ispGetLastError). Each failure has its own.
#define ISP_OK 0
#define ISP_ERR_NOT_INITIALISED 1     // ispInit was not called
#define ISP_ERR_UNKNOWN_DEVICE 2      // ispSelectDevice with another chip
#define ISP_ERR_UNKNOWN_HARDWARE 3    // ispSelectCommHardware with an unknown link
#define ISP_ERR_NOT_SUPPORTED 4       // no such operation on this chip or link
#define ISP_ERR_NO_DEVICE 5           // no bootloader on USB (last result: the USB ID looked for)
#define ISP_ERR_USB_ACCESS 6          // bootloader found but cannot be opened (permissions, busy)
#define ISP_ERR_NOT_OPEN 7            // no connection: ispOpenUsbPort first
#define ISP_ERR_TRANSFER 8            // a USB transfer failed or the device vanished
#define ISP_ERR_DEVICE_STATUS 9       // the bootloader answered with an unexpected status
#define ISP_ERR_BAD_ARGUMENT 10       // an argument outside its range
#define ISP_ERR_ADDRESS 11            // the bootloader refused an address
#define ISP_ERR_BUSY_TIMEOUT 12       // the bootloader stayed busy too long
#define ISP_ERR_HARDWARE_NOT_SELECTED 13  // ispSelectCommHardware was not called
#define ISP_ERR_DEVICE_NOT_SELECTED 14    // ispSelectDevice was not called
#define ISP_ERR_ERASE 20              // full erase failed
#define ISP_ERR_READ 21               // reading flash or a special byte failed
#define ISP_ERR_WRITE_SPECIAL 22      // writing a special byte failed
#define ISP_ERR_START_APPLICATION 23  // the start command was refused
#define ISP_ERR_BLANK_CHECK 28        // blank check failed (last result: first non-blank address, 4 hex digits)
#define ISP_ERR_PROGRAM 29            // programming failed (last result: page address, 4 hex digits)
#define ISP_ERR_VERIFY 30             // read-back differs (last result: first differing address, 4 hex digits)
#define ISP_ERR_NOTHING_TO_PROGRAM 31 // no HEX file parsed since ispInit
#define ISP_ERR_HEX_OPEN 40           // the HEX file cannot be opened or read (last result: the reason)
#define ISP_ERR_HEX_SYNTAX 41         // a line is not a well-formed record (last result: "line N")
#define ISP_ERR_HEX_CHECKSUM 42       // a record's checksum is wrong ("line N")
#define ISP_ERR_HEX_RECORD_TYPE 43    // unknown record type, or wrong length for its type ("line N")
#define ISP_ERR_HEX_ADDRESS 44        // data outside the 32 KB flash ("line N")
#define ISP_ERR_HEX_NO_END 45         // no end-of-file record, or text after it ("line N")
#define ISP_ERR_HEX_LINE_TOO_LONG 46  // a line longer than any record can be ("line N")

// Size of the flash and of one programming page.
#define ISP_FLASH_SIZE 0x8000
#define ISP_PAGE_SIZE 128

ATISP_API int ispInit(void);
ATISP_API int ispGetLastError(void);
// Text detail of the last call; valid until the next call into the library.
ATISP_API const char* ispGetLastResult(void);

ATISP_API int ispSelectDevice(int device);
ATISP_API int ispSelectCommHardware(int hardware);
ATISP_API int ispSelectMemory(int memory);
ATISP_API int ispOpenRs232Port(const char* port, long baud);  // not supported: USB only
ATISP_API int ispOpenCanPort(const char* port, long baud);    // not supported: USB only
ATISP_API int ispSelectCanNode(int node);                     // not supported: USB only
// Looks for the bootloader afresh (the board re-enumerates when it enters it) and
// opens it; an earlier connection is closed first.
ATISP_API int ispOpenUsbPort(void);
// Checks that the open bootloader still answers.
ATISP_API int ispSyncTarget(void);
// Ends the connection to the chip. Always succeeds.
ATISP_API int ispCancel(void);

// The value goes to the last result as two hex digits ("1F").
ATISP_API int ispReadSpecialByte(int which);
ATISP_API int ispWriteSpecialByte(int which, int value);

ATISP_API int ispEraseDevice(void);
ATISP_API int ispEraseBlock(int block);  // not supported: the chip erases only as a whole
ATISP_API int ispBlankCheckDevice(void);

// The 32 KB buffer the image is built in. ispFillBuffer takes a byte as one or two
// hex digits ("00", "FF"). ispParseHexFile checks the whole file before it
// changes the buffer; the range it covers is what ispProgramDevice and
// ispVerifyDevice work on (bytes inside it that no record sets keep the fill).
ATISP_API int ispFillBuffer(const char* value);
ATISP_API int ispParseHexFile(const char* file_name);
// The buffer byte at an address, to the last result as two hex digits.
ATISP_API int ispReadSingleByteFromBuffer(long address);
// Reads flash [start, end] into the buffer at the same addresses.
ATISP_API int ispReadAddrRange(long start, long end);

// Programs the parsed range page by page (128-byte pages, the first and last may
// be partial), then ispVerifyDevice reads it back and compares.
ATISP_API int ispProgramDevice(void);
ATISP_API int ispVerifyDevice(void);

// Leaves the bootloader and starts the application; the connection ends.
ATISP_API int ispEnterAppliMode(int mode, long address);
// Not supported: the board enters the bootloader on its own serial request.
ATISP_API int ispEnterIspMode(void);

#ifdef __cplusplus
}
#endif
