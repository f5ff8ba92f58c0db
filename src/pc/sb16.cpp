// The virtual sound card: DSP command parser, mixer registers, and the
// sample clock that pulls the played data from the DMA controller.
#include "pc/sb16.h"

#include "pc/blaster.h"
#include "pc/pic.h"

namespace {

// Port offsets from the base.
constexpr uint16_t kMixerIndex = 0x4;
constexpr uint16_t kMixerData = 0x5;
constexpr uint16_t kReset = 0x6;
constexpr uint16_t kReadData = 0xA;
constexpr uint16_t kWriteCommand = 0xC;
constexpr uint16_t kReadStatus = 0xE;
constexpr uint16_t kAck16 = 0xF;

constexpr size_t kOutputChunk = 256;

// A 4-bit volume (0x22 master, 0x04 voice: left in the high nibble, right
// in the low one) is the top of the card's 5-bit level, 2 dB a step below
// 0 dB at 31: the gain of each level as a 16.16 fraction.
constexpr int32_t kLevelGain[16] = {
    // round(65536 * 10^(-2 * (31 - (2n + 1)) / 20)) for n = 0..15
    66, 104, 165, 261, 414, 655, 1039, 1646, 2609, 4135, 6554, 10387, 16462, 26090, 41350, 65536,
};

// Of a stereo volume for the card's one channel: the mean of left and right.
int32_t volume_gain(uint8_t reg) { return (kLevelGain[reg >> 4] + kLevelGain[reg & 15]) / 2; }

// The one bit of `value` among `bits`, or -1 when none or several are set.
int only_bit(uint8_t value, uint8_t bits) {
    const uint8_t set = value & bits;
    if (set == 0 || (set & (set - 1)) != 0) return -1;
    return __builtin_ctz(set);
}

}  // namespace

bool card_resources_from(const char* blaster, CardResources* out) {
    const BlasterFields f = read_blaster(blaster);
    const bool port_ok = f.port == 0x220 || f.port == 0x240 || f.port == 0x260 || f.port == 0x280;
    const bool irq_ok = f.irq == 5 || f.irq == 7 || f.irq == 9 || f.irq == 10;
    const bool dma8_ok = f.dma8 == 0 || f.dma8 == 1 || f.dma8 == 3;
    if (!f.has_port || !f.has_irq || !f.has_dma8 || !port_ok || !irq_ok || !dma8_ok) return false;
    out->base = static_cast<uint16_t>(f.port);
    out->irq = f.irq;
    out->dma8 = f.dma8;
    out->dma16 = f.dma16 >= 5 && f.dma16 <= 7 ? f.dma16 : -1;
    return true;
}

SoundCard::SoundCard(const CardResources& resources, DmaControllers* dma, Pic& pic, bool present, Quirks quirks)
    : resources_(resources), dma_(dma), pic_(pic), present_(present), quirks_(quirks) {
    if (quirks.low_power_on_rate) rate_ = 11025;
    mixer_[0x22] = 0xCC;
    mixer_[0x04] = 0xCC;
    rebase_clock();
}

bool SoundCard::owns_port(uint16_t port) const {
    if (!present_ || port < resources_.base || port > resources_.base + 0xF) return false;
    switch (port - resources_.base) {
        case kMixerIndex: case kMixerData: case kReset: case kReadData: case kWriteCommand:
        case kReadStatus: case kAck16: return true;
        default: return false;
    }
}

uint8_t SoundCard::mixer_read(uint8_t index) const {
    switch (index) {
        case 0x80:  // interrupt setup: one bit for each of the lines 9 (2 on the bus), 5, 7, 10
            switch (resources_.irq) {
                case 2: case 9: return 0x01;
                case 5: return 0x02;
                case 7: return 0x04;
                case 10: return 0x08;
                default: return 0x00;
            }
        case 0x81: {  // DMA setup
            uint8_t v = static_cast<uint8_t>(1u << resources_.dma8);
            if (resources_.dma16 >= 5) v |= static_cast<uint8_t>(1u << resources_.dma16);
            return v;
        }
        case 0x82:  // interrupt status
            return static_cast<uint8_t>((irq8_pending_ ? 1 : 0) | (irq16_pending_ ? 2 : 0));
        default: return mixer_[index];
    }
}

// 80h selects the line (bits 0-3: 9, 5, 7, 10) and 81h the channels (bits
// 0, 1, 3: 8-bit 0, 1, 3; bits 5-7: 16-bit 5, 6, 7) as the real card's
// jumperless setup does. A value that names no line, several lines, no 8-bit
// channel or more than one of a kind is refused: the card keeps its setup.
void SoundCard::mixer_write(uint8_t index, uint8_t value) {
    static constexpr int kLines[4] = {9, 5, 7, 10};
    switch (index) {
        case 0x00:  // reset
            mixer_[0x22] = 0xCC;
            mixer_[0x04] = 0xCC;
            return;
        case 0x80: {
            const int bit = only_bit(value, 0x0F);
            if (bit >= 0 && (value & 0xF0) == 0) resources_.irq = kLines[bit];
            return;
        }
        case 0x81: {
            const int low = only_bit(value, 0x0B);
            const int high = value & 0xE0 ? only_bit(value, 0xE0) : -2;
            if (low < 0 || high == -1 || (value & 0x14) != 0) return;
            resources_.dma8 = low;
            resources_.dma16 = high >= 0 ? high : -1;
            return;
        }
        case 0x82: return;  // interrupt status: read only
        default: mixer_[index] = value; return;
    }
}

int16_t SoundCard::apply_volumes(int16_t sample) const {
    if (mixer_[0x22] == 0xFF && mixer_[0x04] == 0xFF) return sample;
    const int64_t scaled = static_cast<int64_t>(sample) * volume_gain(mixer_[0x22]) * volume_gain(mixer_[0x04]);
    return static_cast<int16_t>(scaled / (int64_t{65536} * 65536));
}

uint8_t SoundCard::read(uint16_t port, MachineTime now) {
    advance(now);
    switch (port - resources_.base) {
        case kMixerIndex: return mixer_index_;
        case kMixerData: return mixer_read(mixer_index_);
        case kReadData: {
            if (!data_ready_seen_) misuse_.note("DSP data read without waiting for the read status to say it is ready");
            data_ready_seen_ = false;
            if (output_queue_.empty() || now < reset_answer_at_) return 0xFF;
            const uint8_t v = output_queue_.front();
            output_queue_.erase(output_queue_.begin());
            return v;
        }
        case kWriteCommand: return now < write_busy_until_ ? 0xFF : 0x7F;
        case kReadStatus:
            irq8_pending_ = false;
            data_ready_seen_ = !output_queue_.empty() && now >= reset_answer_at_;
            return data_ready_seen_ ? 0xFF : 0x7F;
        case kAck16:
            irq16_pending_ = false;
            return 0xFF;
        default: return 0xFF;
    }
}

void SoundCard::write(uint16_t port, uint8_t value, MachineTime now) {
    advance(now);
    switch (port - resources_.base) {
        case kMixerIndex: mixer_index_ = value; break;
        case kMixerData:
            mixer_write(mixer_index_, value);
            break;
        case kReset:
            if (!(reset_latch_ & 1) && (value & 1)) reset_raised_at_ = now;
            if ((reset_latch_ & 1) && !(value & 1)) {
                if (now - reset_raised_at_ < kShortestResetPulse) {
                    misuse_.note("DSP reset pulse of " + std::to_string((now - reset_raised_at_) / 1'000'000) +
                                 " us (the card needs 3 us)");
                }
                reset_dsp(now);
            }
            reset_latch_ = value;
            break;
        case kWriteCommand:
            if (now < write_busy_until_) break;  // lost
            if (quirks_.busy_writes) write_busy_until_ = now + kBusyWrite;
            command(value);
            break;
        default: break;
    }
}

void SoundCard::reset_dsp(MachineTime now) {
    output_queue_.assign(1, 0xAA);
    if (quirks_.slow_reset) reset_answer_at_ = now + kResetDelay;
    params_needed_ = 0;
    params_have_ = 0;
    active_ = false;
    paused_ = false;
    exit_after_block_ = false;
    irq8_pending_ = false;
    irq16_pending_ = false;
}

void SoundCard::command(uint8_t byte) {
    if (params_needed_ > 0) {
        params_[params_have_++] = byte;
        if (params_have_ < params_needed_) return;
        params_needed_ = 0;
        byte = pending_command_;
    } else {
        int needed = 0;
        if (byte == 0x41 || byte == 0x42 || byte == 0x14) needed = 2;
        if (byte >= 0xB0 && byte <= 0xCF) needed = 3;
        if (needed) {
            pending_command_ = byte;
            params_needed_ = needed;
            params_have_ = 0;
            return;
        }
    }

    const bool sixteen_running = active_ && transfer_.sixteen;
    const bool eight_running = active_ && !transfer_.sixteen;
    switch (byte) {
        case 0xE1:
            output_queue_.push_back(version_major_);
            output_queue_.push_back(version_minor_);
            return;
        case 0x41: case 0x42: {
            const uint32_t rate = static_cast<uint32_t>(params_[0] << 8 | params_[1]);
            if (rate == 0 || rate == rate_) return;
            clock_epoch_ = sample_time(clock_index_);
            clock_index_ = 0;
            rate_ = rate;
            rebase_clock();
            return;
        }
        case 0x14: {
            Transfer t;
            t.block_units = static_cast<uint32_t>(params_[0] | params_[1] << 8) + 1;
            start_transfer(t);
            return;
        }
        case 0xD0: if (eight_running) paused_ = true; return;
        case 0xD4: if (eight_running) paused_ = false; return;
        case 0xD5: if (sixteen_running) paused_ = true; return;
        case 0xD6: if (sixteen_running) paused_ = false; return;
        case 0xD9: if (sixteen_running) exit_after_block_ = true; return;
        case 0xDA: if (eight_running) exit_after_block_ = true; return;
        default: break;
    }
    if (byte >= 0xB0 && byte <= 0xCF) {
        if (byte & 0x08) return;  // input: the card has nothing to record
        Transfer t;
        t.sixteen = byte < 0xC0;
        t.auto_init = (byte & 0x04) != 0;
        t.is_signed = (params_[0] & 0x10) != 0;
        t.stereo = (params_[0] & 0x20) != 0;
        t.block_units = static_cast<uint32_t>(params_[1] | params_[2] << 8) + 1;
        start_transfer(t);
    }
    // Anything else (speaker switches, unknown commands) changes nothing.
}

void SoundCard::start_transfer(const Transfer& t) {
    transfer_ = t;
    units_left_ = t.block_units;
    active_ = true;
    paused_ = false;
    exit_after_block_ = false;
}

MachineTime SoundCard::sample_time(uint64_t index) const {
    return clock_epoch_ + static_cast<MachineTime>(static_cast<unsigned __int128>(index) * kPicosPerSecond / rate_);
}

bool SoundCard::fetch_unit(uint16_t* unit) {
    if (!transfer_.sixteen) return dma_->read_unit(resources_.dma8, unit);
    if (resources_.dma16 >= 0) return dma_->read_unit(resources_.dma16, unit);
    // 16-bit data over the 8-bit channel: two bytes per unit.
    uint16_t low = 0, high = 0;
    if (!dma_->read_unit(resources_.dma8, &low)) return false;
    if (!dma_->read_unit(resources_.dma8, &high)) return false;
    *unit = static_cast<uint16_t>(low | high << 8);
    return true;
}

int16_t SoundCard::play_one_sample() {
    if (!active_ || paused_) return 0;
    const int channels = transfer_.stereo ? 2 : 1;
    int32_t sum = 0;
    for (int c = 0; c < channels && active_; ++c) {
        uint16_t u = 0;
        if (!fetch_unit(&u)) return 0;  // the controller gives nothing: the card waits
        int32_t v;
        if (transfer_.sixteen) {
            v = transfer_.is_signed ? static_cast<int16_t>(u) : static_cast<int32_t>(u) - 32768;
        } else {
            v = transfer_.is_signed ? static_cast<int8_t>(u) * 256 : (static_cast<int32_t>(u & 0xFF) - 128) * 256;
        }
        sum += v;
        if (--units_left_ == 0) end_of_block();
    }
    return static_cast<int16_t>(sum / channels);
}

void SoundCard::end_of_block() {
    bool& pending = transfer_.sixteen ? irq16_pending_ : irq8_pending_;
    if (!pending) {
        pending = true;
        pic_.raise(resources_.irq);
    }
    if (transfer_.auto_init && !exit_after_block_) {
        units_left_ = transfer_.block_units;
    } else {
        active_ = false;
    }
}

void SoundCard::emit(int16_t sample) {
    pending_out_.push_back(sample);
    if (pending_out_.size() >= kOutputChunk) flush();
}

void SoundCard::flush() {
    if (pending_out_.empty()) return;
    if (!output_held_) {
        for (AudioOut* out : outputs_) out->play(pending_out_.data(), pending_out_.size());
    }
    pending_out_.clear();
}

void SoundCard::rebase_clock() { next_due_ = sample_time(clock_index_ + 1); }

// With a flush interval the outputs get whole intervals (a port access that
// brings the card up to date should not cost a hand-over per sample);
// otherwise whatever has played.
void SoundCard::play_until(MachineTime now) {
    while (next_due_ <= now) {
        emit(apply_volumes(play_one_sample()));
        ++clock_index_;
        ++clock_samples_;
        rebase_clock();
    }
    if (pending_out_.size() >= flush_interval_) flush();
}

void SoundCard::advance(MachineTime now) {
    if (next_due_ > now) return;
    if (!bus_memory_accessible()) {
        deferred_ = true;
        return;
    }
    deferred_ = false;
    play_until(now);
}

void SoundCard::finish(MachineTime now) {
    deferred_ = false;
    play_until(now);
    flush();
}

MachineTime SoundCard::next_event(MachineTime) const {
    // Samples wait for memory: the machine brings the card up to date when
    // the CPU next touches a port or parks, and only then is there more to do.
    if (deferred_) return kNever;
    MachineTime t = kNever;
    if (active_ && !paused_ && units_left_ > 0) {
        const int channel = transfer_.sixteen && resources_.dma16 >= 0 ? resources_.dma16 : resources_.dma8;
        if (!dma_->channel(channel).masked) {
            uint64_t units_per_sample = transfer_.stereo ? 2 : 1;
            if (transfer_.sixteen && resources_.dma16 < 0) units_per_sample *= 2;
            t = sample_time(clock_index_ + (units_left_ + units_per_sample - 1) / units_per_sample);
        }
    }
    if (flush_interval_ != 0) {
        const MachineTime f = sample_time(clock_index_ + flush_interval_ - pending_out_.size());
        if (f < t) t = f;
    }
    return t;
}

void SoundCard::audit(std::vector<std::string>* faults) const {
    if (active_) faults->push_back(paused_ ? "DSP left with a transfer paused" : "DSP left playing");
    misuse_.append_to(faults);
}
