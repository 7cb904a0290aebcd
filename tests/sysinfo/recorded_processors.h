// Register tables of real processors, as their identification query answers
// (the leaves identification reads; values from the processors' datasheets
// and published CPUID dumps).
#pragma once

#include "replay_cpuid.h"

namespace kestrel::testing {

// Pentium M 755 (Dothan, 2.0 GHz): family 6 model 13, 2 MB L2.
inline ReplayCpuid Dothan() {
  ReplayCpuid cpu;
  cpu.Vendor("GenuineIntel", 2)
      .Leaf(1, 0x000006D8, 0x00000816, 0x00000180, 0xAFE9FBFF)
      .Leaf(2, 0x02B3B001, 0x000000F0, 0x00000000, 0x2C04307D)
      .Leaf(0x80000000, 0x80000004, 0, 0, 0)
      .Brand("Intel(R) Pentium(R) M processor 2.00GHz");
  return cpu;
}

// Core Duo T2400 (Yonah): family 6 model 14, SSE3 and MONITOR.
inline ReplayCpuid Yonah() {
  ReplayCpuid cpu;
  cpu.Vendor("GenuineIntel", 10)
      .Leaf(1, 0x000006E8, 0x01020800, 0x0000C1A9, 0xBFE9FBFF)
      .Leaf(2, 0x02B3B001, 0x000000F0, 0x00000000, 0x2C04307D)
      .Leaf(4, 0x04000121, 0x01C0003F, 0x0000003F, 0x00000001)
      .Leaf(0x80000000, 0x80000008, 0, 0, 0)
      .Leaf(0x80000001, 0x00000000, 0x00000000, 0x00000000, 0x00100000)
      .Brand("Genuine Intel(R) CPU           T2400  @ 1.83GHz")
      .Leaf(0x80000006, 0x00000000, 0x00000000, 0x08006040, 0x00000000);
  return cpu;
}

// Pentium 4 2.80C (Northwood, Hyper-Threading): family 15 model 2. Its brand
// string starts with blanks.
inline ReplayCpuid Northwood() {
  ReplayCpuid cpu;
  cpu.Vendor("GenuineIntel", 2)
      .Leaf(1, 0x00000F29, 0x01020809, 0x00004400, 0xBFEBFBFF)
      .Leaf(2, 0x665B5001, 0x00000000, 0x00000000, 0x007B7040)
      .Leaf(0x80000000, 0x80000004, 0, 0, 0)
      .Brand("              Intel(R) Pentium(R) 4 CPU 2.80GHz");
  return cpu;
}

// Pentium D 940 (Presler): family 15 model 6, 64-bit.
inline ReplayCpuid Presler() {
  ReplayCpuid cpu;
  cpu.Vendor("GenuineIntel", 6)
      .Leaf(1, 0x00000F64, 0x00020800, 0x0000E43D, 0xBFEBFBFF)
      .Leaf(2, 0x605B5101, 0x00000000, 0x00000000, 0x007D7040)
      .Leaf(4, 0x04000121, 0x01C0003F, 0x0000003F, 0x00000001)
      .Leaf(0x80000000, 0x80000008, 0, 0, 0)
      .Leaf(0x80000001, 0x00000000, 0x00000000, 0x00000000, 0x20100000)
      .Brand("Intel(R) Pentium(R) D CPU 3.20GHz")
      .Leaf(0x80000006, 0x00000000, 0x00000000, 0x08006040, 0x00000000);
  return cpu;
}

// Pentium 4 (Prescott, 3.0E): family 15 model 3, no row of its own.
inline ReplayCpuid Prescott() {
  ReplayCpuid cpu;
  cpu.Vendor("GenuineIntel", 5)
      .Leaf(1, 0x00000F34, 0x00010800, 0x0000441D, 0xBFEBFBFF)
      .Leaf(0x80000000, 0x80000004, 0, 0, 0)
      .Brand("Intel(R) Pentium(R) 4 CPU 3.00GHz");
  return cpu;
}

// Athlon 64 X2 4800+ (Toledo, revision E): base model 3, extended model 2,
// SSE3; one megabyte of L2 per core.
inline ReplayCpuid Athlon64X2() {
  ReplayCpuid cpu;
  cpu.Vendor("AuthenticAMD", 1)
      .Leaf(1, 0x00020F32, 0x01020800, 0x00000001, 0x178BFBFF)
      .Leaf(0x80000000, 0x80000018, 0, 0, 0)
      .Leaf(0x80000001, 0x00020F32, 0x00000000, 0x00000003, 0xE3D3FBFF)
      .Brand("AMD Athlon(tm) 64 X2 Dual Core Processor 4800+")
      .Leaf(0x80000005, 0xFF08FF08, 0xFF20FF20, 0x40020140, 0x40020140)
      .Leaf(0x80000006, 0x00000000, 0x42004200, 0x04008140, 0x00000000)
      .Leaf(0x80000008, 0x00003028, 0x00000000, 0x00000001, 0x00000000);
  return cpu;
}

// An early Athlon 64 X2 (base model 11) whose register table lacks SSE3.
inline ReplayCpuid Athlon64X2WithoutSse3() {
  ReplayCpuid cpu;
  cpu.Vendor("AuthenticAMD", 1)
      .Leaf(1, 0x00020FB1, 0x01020800, 0x00000000, 0x178BFBFF)
      .Leaf(0x80000000, 0x80000018, 0, 0, 0)
      .Leaf(0x80000001, 0x00020FB1, 0x00000000, 0x00000003, 0xE3D3FBFF)
      .Brand("AMD Athlon(tm) 64 X2 Dual Core Processor 3800+")
      .Leaf(0x80000005, 0xFF08FF08, 0xFF20FF20, 0x40020140, 0x40020140)
      .Leaf(0x80000006, 0x00000000, 0x42004200, 0x02008140, 0x00000000)
      .Leaf(0x80000008, 0x00003028, 0x00000000, 0x00000001, 0x00000000);
  return cpu;
}

// Core 2 Duo E6600 (Conroe): family 6 model 15, no row of its own.
inline ReplayCpuid Conroe() {
  ReplayCpuid cpu;
  cpu.Vendor("GenuineIntel", 10)
      .Leaf(1, 0x000006F6, 0x00020800, 0x0000E3BD, 0xBFEBFBFF)
      .Leaf(4, 0x04000121, 0x01C0003F, 0x0000003F, 0x00000001)
      .Leaf(0x80000000, 0x80000008, 0, 0, 0)
      .Leaf(0x80000001, 0x00000000, 0x00000000, 0x00000001, 0x20100000)
      .Brand("Intel(R) Core(TM)2 CPU          6600  @ 2.40GHz")
      .Leaf(0x80000006, 0x00000000, 0x00000000, 0x10008040, 0x00000000);
  return cpu;
}

// Hygon Dhyana: a vendor string the table does not know, family 24.
inline ReplayCpuid Dhyana() {
  ReplayCpuid cpu;
  cpu.Vendor("HygonGenuine", 13)
      .Leaf(1, 0x00900F01, 0x00100800, 0x7ED8320B, 0x178BFBFF)
      .Leaf(0x80000000, 0x8000001F, 0, 0, 0)
      .Leaf(0x80000001, 0x00900F01, 0x00000000, 0x35C233FF, 0x2FD3FBFF)
      .Brand("Hygon C86 3185  8-core Processor")
      .Leaf(0x80000005, 0xFF40FF40, 0xFF40FF40, 0x20080140, 0x40040140)
      .Leaf(0x80000006, 0x26006400, 0x66006400, 0x02006140, 0x00808140);
  return cpu;
}

// Pentium Pro 200: reports SEP, which it does not implement.
inline ReplayCpuid PentiumPro() {
  ReplayCpuid cpu;
  cpu.Vendor("GenuineIntel", 2)
      .Leaf(1, 0x00000617, 0x00000000, 0x00000000, 0x0000FBFF)
      .Leaf(2, 0x03020101, 0x00000000, 0x00000000, 0x0A040601);
  return cpu;
}

}  // namespace kestrel::testing
