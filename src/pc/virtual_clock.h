// The virtual clock: one thread. Machine time moves by config.port_cost at
// every port access and poll, and jumps to the next device event in a halt
// or an idle call; interrupts are delivered at those points. Nothing depends
// on the host, so a run is reproducible to the picosecond.
//
// The interrupt flag is the CPU's own: a handler runs with it clear and
// returns with it set; disable_interrupts, enable_interrupts and halts inside
// a handler do nothing. With the `nested` variant a handler may set the flag,
// as a CPU's sti does: a request of higher priority than every line in
// service is then taken at the next port access (the interrupt controllers
// hold back the others), and its handler returns into the first one.
#pragma once

#include "pc/machine_clock.h"

class VirtualClock : public MachineClock {
public:
    explicit VirtualClock(Machine& machine) : machine_(machine) {}

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;
    uint32_t poll_shared_word(const std::atomic<uint32_t>& word) override;
    void disable_interrupts() override;
    void enable_interrupts() override;
    bool interrupts_enabled() override;
    void halt() override { wait(true); }
    void idle() override { wait(false); }
    void run_for(MachineTime duration) override;
    MachineTime now(bool locked) override;
    void release_interrupt_flag() override { cpu_if_ = true; }

protected:
    // Machine time is about to move on to `t`, in a port access or poll, or
    // (`waiting`) in a halt or an idle call: a clock that follows a host holds
    // the CPU back here until the host's time allows it.
    virtual void reaching(MachineTime /*t*/, bool /*waiting*/) {}
    // Machine time moves to `t`: devices, then the picture.
    void moment(MachineTime t);
    // One port access or poll.
    void step();
    // Runs the handlers the flag lets in; whether any ran.
    bool deliver();
    // Halt (flag set, until a handler ran) or idle call (the next event only).
    void wait(bool halt);
    // Whether handlers may enable interrupts (the `nested` variant).
    bool nests() const;

    // A handler runs with the flag clear and returns with it set, even when
    // the program ends inside it.
    struct HandlerScope {
        explicit HandlerScope(VirtualClock& clock) : clock_(clock) {
            ++clock_.handler_depth_;
            clock_.cpu_if_ = false;
        }
        ~HandlerScope() {
            --clock_.handler_depth_;
            clock_.cpu_if_ = true;
        }
        VirtualClock& clock_;
    };

    Machine& machine_;
    bool cpu_if_ = true;
    int handler_depth_ = 0;
};
