#include "runtime/half_precision.h"

#include <ggml-cpu.h>
#include <ggml.h>

#include <cassert>
#include <type_traits>

namespace quillet {

static_assert(std::is_same_v<ggml_fp16_t, std::uint16_t>);

namespace {

const ggml_fp16_t* asGgml(const Float16* p) { return reinterpret_cast<const ggml_fp16_t*>(p); }
ggml_fp16_t* asGgml(Float16* p) { return reinterpret_cast<ggml_fp16_t*>(p); }

// The CPU backend's converters read its tables for the elements past the last vector.
void ensureCpuTables() {
    [[maybe_unused]] static const bool ready = [] {
        ggml_cpu_init();
        return true;
    }();
}

}  // namespace

Float16::Float16(float value) : bits(ggml_fp32_to_fp16(value)) {}

float Float16::toFloat() const { return ggml_fp16_to_fp32(bits); }

void Float16::fromFloats(std::span<const float> source, std::span<Float16> destination) {
    assert(source.size() == destination.size());
    if (source.empty()) return;
    // The CPU backend's converter: the same rounding as the scalar one, in vector instructions.
    ensureCpuTables();
    ggml_cpu_fp32_to_fp16(source.data(), asGgml(destination.data()), static_cast<std::int64_t>(source.size()));
}

void Float16::toFloats(std::span<const Float16> source, std::span<float> destination) {
    assert(source.size() == destination.size());
    if (source.empty()) return;
    ensureCpuTables();
    ggml_cpu_fp16_to_fp32(asGgml(source.data()), destination.data(), static_cast<std::int64_t>(source.size()));
}

}  // namespace quillet
