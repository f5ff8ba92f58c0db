// The 8237 pair: address and count registers through a byte flip-flop, mode
// and mask registers, terminal count with auto-initialise, page registers.
#include "pc/dma.h"

namespace {

// Page register port of each channel.
constexpr uint16_t kPagePort[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
constexpr uint32_t kPhysicalSize = 0x110000;  // 1 MiB + 64 KiB

// Registers of a controller, by index (port for the first controller,
// (port - 0xC0) / 2 for the second).
enum Register {
    kStatus = 8,
    kRequest = 9,
    kSingleMask = 10,
    kMode = 11,
    kFlipFlop = 12,
    kMasterClear = 13,
    kClearMask = 14,
    kAllMask = 15,
};

// Gives -1 for other ports. read() and write() index with the result unchecked, relying on
// owns_port() to have let only page ports through.
int page_channel(uint16_t port) {
    for (int n = 0; n < 8; ++n) {
        if (kPagePort[n] == port) return n;
    }
    return -1;
}

}  // namespace

DmaControllers::DmaControllers(bool flip_flops_high, bool unmasked)
    : flip_flop8_(flip_flops_high), flip_flop16_(flip_flops_high), power_on_masked_(!unmasked) {
    for (int n = 0; n < 8; ++n) {
        if (n != 4) channels_[n].masked = !unmasked;
    }
}

// The second controller's registers lie two ports apart, so 0xC0-0xDE holds sixteen of them at
// even addresses.
bool DmaControllers::owns_port(uint16_t port) const {
    if (port <= 0x0F) return true;
    if (port >= 0xC0 && port <= 0xDE) return (port & 1) == 0;
    return page_channel(port) >= 0;
}

uint32_t DmaControllers::physical_address(int n) const {
    const Channel& c = channels_[n];
    // Word channels count in words, so the shifted address supplies bit 16 and the page's lowest
    // bit is dropped: page 0x03 with address 0x8000 gives 0x20000 | 0x10000 = 0x30000. On a byte
    // channel the same registers give 0x38000.
    if (n >= 4) return (static_cast<uint32_t>(c.page & 0xFE) << 16) | (static_cast<uint32_t>(c.current_address) << 1);
    return (static_cast<uint32_t>(c.page) << 16) | c.current_address;
}

uint8_t DmaControllers::read(uint16_t port, MachineTime now) {
    if (before_access_) before_access_(now);
    if (port <= 0x0F) return read_register(0, port);
    if (port >= 0xC0) return read_register(1, (port - 0xC0) / 2);
    return channels_[page_channel(port)].page;
}

void DmaControllers::write(uint16_t port, uint8_t value, MachineTime now) {
    if (before_access_) before_access_(now);
    if (port <= 0x0F) {
        write_register(0, port, value);
    } else if (port >= 0xC0) {
        write_register(1, (port - 0xC0) / 2, value);
    } else {
        channels_[page_channel(port)].page = value;
    }
}

// A 16-bit value arrives low byte first, then high. The flip-flop is shared by the addresses and
// counts of all four channels of a controller, and reads turn it too, so one odd access swaps the
// halves of everything after it until it is cleared. Each write also reloads the current register
// from the base.
void DmaControllers::write_counter(int channel, bool count, uint8_t value) {
    if (!channels_[channel].masked) misuse_.note("DMA channel " + std::to_string(channel) + " programmed while unmasked");
    Channel& c = channels_[channel];
    bool& high = flip_flop_of(channel);
    uint16_t& base = count ? c.base_count : c.base_address;
    uint16_t& current = count ? c.current_count : c.current_address;
    base = high ? static_cast<uint16_t>((base & 0x00FF) | (value << 8)) : static_cast<uint16_t>((base & 0xFF00) | value);
    current = base;
    high = !high;
}

uint8_t DmaControllers::read_counter(int channel, bool count) {
    const Channel& c = channels_[channel];
    bool& high = flip_flop_of(channel);
    const uint16_t value = count ? c.current_count : c.current_address;
    const uint8_t byte = static_cast<uint8_t>(high ? value >> 8 : value & 0xFF);
    high = !high;
    return byte;
}

void DmaControllers::write_register(int controller, int reg, uint8_t value) {
    const int first = controller * 4;
    if (reg < 8) {
        // Even registers are addresses and odd ones counts: port 0xC7 is not decoded, while 0xC6
        // is register 3 of the second controller, the count of channel 5.
        write_counter(first + reg / 2, reg & 1, value);
        return;
    }
    bool& flip_flop = controller ? flip_flop16_ : flip_flop8_;
    switch (reg) {
        // Bits 0-1 choose the channel and bit 2 is its new mask: 5 masks the controller's second
        // channel, 1 unmasks it.
        case kSingleMask: channels_[first + (value & 3)].masked = (value & 4) != 0; break;
        case kMode: channels_[first + (value & 3)].mode = value; break;
        case kFlipFlop: flip_flop = false; break;
        // Masks the four channels but leaves their addresses, counts, modes and pages as they
        // were.
        case kMasterClear:
            flip_flop = false;
            for (int n = 0; n < 4; ++n) {
                channels_[first + n].masked = true;
                channels_[first + n].terminal_count = false;
            }
            break;
        case kClearMask:
            for (int n = 0; n < 4; ++n) channels_[first + n].masked = false;
            break;
        case kAllMask:
            for (int n = 0; n < 4; ++n) channels_[first + n].masked = (value >> n) & 1;
            break;
        default: break;  // command and request registers: nothing to model
    }
}

uint8_t DmaControllers::read_register(int controller, int reg) {
    const int first = controller * 4;
    if (reg < 8) return read_counter(first + reg / 2, reg & 1);
    if (reg != kStatus) return 0xFF;
    uint8_t status = 0;
    // Terminal counts fill bits 0-3, the controller's first channel lowest. Reading clears them,
    // so each completed block is reported once.
    for (int n = 0; n < 4; ++n) {
        if (channels_[first + n].terminal_count) status |= static_cast<uint8_t>(1u << n);
        channels_[first + n].terminal_count = false;
    }
    return status;
}

bool DmaControllers::read_unit(int channel, uint16_t* unit) {
    if (channel < 0 || channel > 7) return false;
    Channel& c = channels_[channel];
    // Bits 2-3 of the mode give the direction, and 2 means memory to device: 0x59 passes, with bit
    // 4 also set for auto-initialise.
    const bool memory_to_device = ((c.mode >> 2) & 3) == 2;
    if (c.masked || !memory_to_device) return false;

    const uint32_t address = physical_address(channel);
    const uint8_t* memory = physical_memory();
    // A page register can point beyond the memory that exists; such bytes read as 0xFF.
    auto byte_at = [&](uint32_t a) -> uint16_t { return a < kPhysicalSize ? memory[a] : 0xFF; };
    *unit = channel >= 4 ? static_cast<uint16_t>(byte_at(address) | (byte_at(address + 1) << 8)) : byte_at(address);

    const bool decrement = (c.mode & 0x20) != 0;
    // The address wraps at 16 bits without carrying into the page, so a transfer stays in its 64
    // KiB page, or 128 KiB for words.
    c.current_address = static_cast<uint16_t>(c.current_address + (decrement ? -1 : 1));
    // The count is tested before it is lowered, so a block is one unit longer than its count: 3
    // moves four units, and 0 moves one. The last unit is still delivered, with terminal count
    // set.
    if (c.current_count-- == 0) {
        c.terminal_count = true;
        if (c.mode & 0x10) {
            c.current_address = c.base_address;
            c.current_count = c.base_count;
        } else {
            // Without auto-initialise the channel masks itself, and later calls return false until
            // the program unmasks it.
            c.masked = true;
        }
    }
    return true;
}

void DmaControllers::audit(std::vector<std::string>* faults) const {
    for (int n = 0; n < 8; ++n) {
        // Channel 4 is exempt because it links the two controllers and is normally left open. With
        // channels unmasked from power-on, an open one says nothing about the program.
        if (n != 4 && power_on_masked_ && !channels_[n].masked) {
            faults->push_back("DMA channel " + std::to_string(n) + " left unmasked");
        }
    }
    misuse_.append_to(faults);
}
