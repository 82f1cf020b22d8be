// The real board: the bootloader's DFU interface through libusb.
#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "atisp/atisp.h"
#include "atisp/backend.h"

namespace atisp {
namespace {

constexpr unsigned kTransferTimeoutMs = 5000;

std::string usb_id() {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", kBootloaderVendorId, kBootloaderProductId);
  return text;
}

// Owns the libusb context and at most one open handle. The context is created by the first Open
// and reused by later ones, and copying is disabled because two owners would release the same
// handle twice.
class UsbTransport final : public DfuTransport {
 public:
  UsbTransport() = default;
  UsbTransport(const UsbTransport&) = delete;
  UsbTransport& operator=(const UsbTransport&) = delete;
  ~UsbTransport() override {
    // The handle must be closed before the context it belongs to is destroyed.
    Close();
    if (context_) libusb_exit(context_);
  }

  int Open(std::string& detail) override {
    Close();
    detail = usb_id();
    if (!context_ && libusb_init(&context_) != 0) {
      context_ = nullptr;
      detail += ": USB unavailable";
      return ISP_ERR_NO_DEVICE;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) {
      detail += ": USB unavailable";
      return ISP_ERR_NO_DEVICE;
    }
    int result = ISP_ERR_NO_DEVICE;
    // The search goes on only while nothing has matched. A bootloader that is found but cannot be
    // opened ends it with its own error, even if another is attached.
    for (ssize_t i = 0; i < count && result == ISP_ERR_NO_DEVICE; ++i) {
      libusb_device_descriptor desc{};
      if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
      if (desc.idVendor != kBootloaderVendorId || desc.idProduct != kBootloaderProductId) continue;
      result = OpenDevice(list[i], detail);
    }
    // The 1 also drops the list's device references; an opened handle keeps its own reference, so
    // it outlives the list.
    libusb_free_device_list(list, 1);
    // The other failures have already added their reason in OpenDevice.
    if (result == ISP_ERR_NO_DEVICE) detail += ": no bootloader found";
    return result;
  }

  void Close() override {
    if (!handle_) return;
    libusb_release_interface(handle_, kDfuInterface);
    libusb_close(handle_);
    handle_ = nullptr;
  }

  bool IsOpen() const override { return handle_ != nullptr; }

  int Control(const ControlSetup& setup, std::span<std::uint8_t> data) override {
    if (!handle_) return -1;
    // The transfer size comes from setup.length, not from the span, so `data` must hold at least
    // that many bytes. Stalls, timeouts and unplugging all come back as -1.
    const int n = libusb_control_transfer(handle_, setup.request_type, setup.request, setup.value, setup.index,
                                          data.empty() ? nullptr : data.data(), setup.length, kTransferTimeoutMs);
    return n < 0 ? -1 : n;
  }

  void Sleep(unsigned milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

 private:
  int OpenDevice(libusb_device* device, std::string& detail) {
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    if (opened == LIBUSB_ERROR_ACCESS) {
      detail += ": access denied (see the udev rule)";
      return ISP_ERR_USB_ACCESS;
    }
    if (opened != 0) {
      detail += std::string(": ") + libusb_error_name(opened);
      return ISP_ERR_USB_ACCESS;
    }
    // The result is not checked: where detaching is unsupported, the claim below decides.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    const int claimed = libusb_claim_interface(handle, kDfuInterface);
    if (claimed != 0) {
      detail += std::string(": ") + libusb_error_name(claimed);
      libusb_close(handle);
      return ISP_ERR_USB_ACCESS;
    }
    // Stored only after the claim succeeds, so IsOpen also means that the interface is held.
    handle_ = handle;
    return 0;
  }

  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<DfuTransport> MakeDfuTransport() { return std::make_unique<UsbTransport>(); }

}  // namespace atisp
