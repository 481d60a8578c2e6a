// AVX2 + FMA kernels. Each function is compiled for AVX2 and FMA through its own target
// attribute, which GCC and Clang both honour, instead of the whole file: the headers above
// stay plain, and since only raw pointers cross into these functions, no library template is
// ever instantiated here with vector instructions that a processor without AVX2 could reach.
// Callers check vector_kernels_available() first.
#include "cpu_engine/conv_kernels.h"

#include <immintrin.h>

#include <cstddef>

#define ZUVO_AVX2_FMA __attribute__((target("avx2,fma")))

namespace zuvo::face::cpu_engine::avx2 {

namespace {

alignas(32) const int kMaskTable[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// Lanes [0, count) on, count clamped to 0..8.
ZUVO_AVX2_FMA inline __m256i tail_mask(std::ptrdiff_t count) {
  if (count < 0) count = 0;
  if (count > 8) count = 8;
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMaskTable + 8 - count));
}

// End of the kernel taps that land inside an input of `size` when the window starts at `start`.
ZUVO_AVX2_FMA inline std::size_t clamp_end(std::size_t kernel, std::size_t size, std::ptrdiff_t start) {
  const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(size) - start;
  if (end <= 0) return 0;
  return static_cast<std::size_t>(end) < kernel ? static_cast<std::size_t>(end) : kernel;
}

template <int kRows, int kVectors, bool kTaps>
ZUVO_AVX2_FMA inline void matrix_tile(const MatrixArgs& g, std::size_t row, const Panel& panel) {
  constexpr int kWidth = kVectors * 8;
  const float* a = g.a + row * g.lda;
  const float* b = g.packed + panel.offset;
  const std::size_t col = panel.column;
  __m256 acc[kRows][kVectors];
#pragma GCC unroll 3
  for (int v = 0; v < kVectors; ++v) {
    const __m256 bias = _mm256_loadu_ps(g.bias + col + 8 * static_cast<std::size_t>(v));
#pragma GCC unroll 8
    for (int r = 0; r < kRows; ++r) acc[r][v] = bias;
  }
  // One base pointer per row, so that each broadcast is a single indexed load.
  const float* rows[kRows];
#pragma GCC unroll 8
  for (int r = 0; r < kRows; ++r) rows[r] = a + static_cast<std::size_t>(r) * g.lda;
  const std::size_t k = g.k;
  for (std::size_t t = 0; t < k; ++t) {
    __m256 weights[kVectors];
#pragma GCC unroll 3
    for (int v = 0; v < kVectors; ++v) weights[v] = _mm256_loadu_ps(b + t * kWidth + 8 * static_cast<std::size_t>(v));
    const std::size_t at = kTaps ? g.taps[t] : t;
#pragma GCC unroll 8
    for (int r = 0; r < kRows; ++r) {
      const __m256 value = _mm256_broadcast_ss(rows[r] + at);
#pragma GCC unroll 3
      for (int v = 0; v < kVectors; ++v) acc[r][v] = _mm256_fmadd_ps(value, weights[v], acc[r][v]);
    }
  }
  const __m256 zero = _mm256_setzero_ps();
#pragma GCC unroll 3
  for (int v = 0; v < kVectors; ++v) {
    const std::size_t c0 = col + 8 * static_cast<std::size_t>(v);
    if (c0 >= g.columns) break;
    const auto stored = static_cast<std::ptrdiff_t>(g.columns - c0);
    const bool full_store = stored >= 8;
    const __m256i store_mask = tail_mask(stored);
    const bool add_residual = g.residual != nullptr && c0 < g.residual_columns;
    const auto residual_count = add_residual ? static_cast<std::ptrdiff_t>(g.residual_columns - c0) : 0;
    const __m256i residual_mask = tail_mask(residual_count);
    const __m256 slope = g.slope != nullptr ? _mm256_loadu_ps(g.slope + c0) : zero;
#pragma GCC unroll 8
    for (int r = 0; r < kRows; ++r) {
      __m256 value = acc[r][v];
      if (add_residual) {
        const float* res = g.residual + (row + static_cast<std::size_t>(r)) * g.ldr + c0;
        value = _mm256_add_ps(value, residual_count >= 8 ? _mm256_loadu_ps(res) : _mm256_maskload_ps(res, residual_mask));
      }
      if (g.relu) {
        value = _mm256_max_ps(value, zero);
      } else if (g.slope != nullptr) {
        value = _mm256_blendv_ps(value, _mm256_mul_ps(value, slope), _mm256_cmp_ps(value, zero, _CMP_LT_OQ));
      }
      float* out = g.c + (row + static_cast<std::size_t>(r)) * g.ldc + c0;
      if (full_store) {
        _mm256_storeu_ps(out, value);
      } else {
        _mm256_maskstore_ps(out, store_mask, value);
      }
    }
  }
}

// Rows [row, row + count) of one panel, in tiles of kRows and then the rows left.
template <int kRows, int kVectors, bool kTaps>
ZUVO_AVX2_FMA void matrix_panel(const MatrixArgs& g, std::size_t row, std::size_t count, const Panel& panel) {
  std::size_t r = row;
  const std::size_t end = row + count;
  for (; r + kRows <= end; r += kRows) matrix_tile<kRows, kVectors, kTaps>(g, r, panel);
  switch (end - r) {
    case 0: break;
    case 1: matrix_tile<1, kVectors, kTaps>(g, r, panel); break;
    case 2: matrix_tile<2, kVectors, kTaps>(g, r, panel); break;
    case 3: matrix_tile<3, kVectors, kTaps>(g, r, panel); break;
    case 4: if constexpr (kRows > 4) matrix_tile<4, kVectors, kTaps>(g, r, panel); break;
    case 5: if constexpr (kRows > 5) matrix_tile<5, kVectors, kTaps>(g, r, panel); break;
    case 6: if constexpr (kRows > 6) matrix_tile<6, kVectors, kTaps>(g, r, panel); break;
    default: if constexpr (kRows > 7) matrix_tile<7, kVectors, kTaps>(g, r, panel); break;
  }
}

template <bool kTaps>
ZUVO_AVX2_FMA void matrix_product_of(const MatrixArgs& g) {
  // Rows go in chunks that every tile height divides, so a chunk of the left-hand side stays in
  // the first-level cache while each panel passes over it.
  constexpr std::size_t kChunk = 48;
  for (std::size_t row = 0; row < g.rows; row += kChunk) {
    const std::size_t count = g.rows - row < kChunk ? g.rows - row : kChunk;
    for (std::size_t p = 0; p < g.panel_count; ++p) {
      const Panel& panel = g.panels[p];
      switch (panel.vectors) {
        case 1: matrix_panel<8, 1, kTaps>(g, row, count, panel); break;
        case 2: matrix_panel<6, 2, kTaps>(g, row, count, panel); break;
        default: matrix_panel<4, 3, kTaps>(g, row, count, panel); break;
      }
    }
  }
}

}  // namespace

ZUVO_AVX2_FMA void matrix_product(const MatrixArgs& g) {
  if (g.taps != nullptr) {
    matrix_product_of<true>(g);
  } else {
    matrix_product_of<false>(g);
  }
}

namespace {

// One output pixel of eight channels, the taps checked against the input's edges.
ZUVO_AVX2_FMA inline __m256 depthwise_edge_pixel(const DepthwiseArgs& d, const float* base, std::ptrdiff_t iy0, std::ptrdiff_t ix0,
                                   std::size_t c, __m256i mask, bool full, __m256 acc) {
  const std::size_t ky_begin = iy0 < 0 ? static_cast<std::size_t>(-iy0) : 0;
  const std::size_t ky_end = clamp_end(d.kernel_h, d.in_h, iy0);
  const std::size_t kx_begin = ix0 < 0 ? static_cast<std::size_t>(-ix0) : 0;
  const std::size_t kx_end = clamp_end(d.kernel_w, d.in_w, ix0);
  for (std::size_t ky = ky_begin; ky < ky_end; ++ky) {
    const float* row = base + static_cast<std::size_t>(iy0 + static_cast<std::ptrdiff_t>(ky)) * d.in_w * d.channels;
    const float* weights = d.weights + ky * d.kernel_w * d.channels + c;
    for (std::size_t kx = kx_begin; kx < kx_end; ++kx) {
      const float* pixel = row + static_cast<std::size_t>(ix0 + static_cast<std::ptrdiff_t>(kx)) * d.channels + c;
      const __m256 x = full ? _mm256_loadu_ps(pixel) : _mm256_maskload_ps(pixel, mask);
      const __m256 w = full ? _mm256_loadu_ps(weights + kx * d.channels) : _mm256_maskload_ps(weights + kx * d.channels, mask);
      acc = _mm256_fmadd_ps(x, w, acc);
    }
  }
  return acc;
}

// 3 × 3 windows: the nine weights of an eight-channel slice stay in registers along a row.
ZUVO_AVX2_FMA void depthwise_3x3(const DepthwiseArgs& d) {
  const std::size_t channels = d.channels;
  const std::ptrdiff_t in_h = static_cast<std::ptrdiff_t>(d.in_h);
  const std::ptrdiff_t in_w = static_cast<std::ptrdiff_t>(d.in_w);
  for (std::size_t n = 0; n < d.batch; ++n) {
    const float* base = d.input + n * d.in_h * d.in_w * channels;
    for (std::size_t c = 0; c < channels; c += 8) {
      const bool full = c + 8 <= channels;
      const __m256i mask = tail_mask(static_cast<std::ptrdiff_t>(channels - c));
      __m256 w[9];
#pragma GCC unroll 9
      for (int t = 0; t < 9; ++t) {
        const float* p = d.weights + static_cast<std::size_t>(t) * channels + c;
        w[t] = full ? _mm256_loadu_ps(p) : _mm256_maskload_ps(p, mask);
      }
      const __m256 bias = full ? _mm256_loadu_ps(d.bias + c) : _mm256_maskload_ps(d.bias + c, mask);
      for (std::size_t oy = 0; oy < d.out_h; ++oy) {
        const std::ptrdiff_t iy0 = static_cast<std::ptrdiff_t>(oy * d.stride_h) - static_cast<std::ptrdiff_t>(d.pad_top);
        const bool rows_inside = iy0 >= 0 && iy0 + 3 <= in_h;
        float* out_row = d.output + ((n * d.out_h + oy) * d.out_w) * channels + c;
        for (std::size_t ox = 0; ox < d.out_w; ++ox) {
          const std::ptrdiff_t ix0 = static_cast<std::ptrdiff_t>(ox * d.stride_w) - static_cast<std::ptrdiff_t>(d.pad_left);
          __m256 acc = bias;
          if (rows_inside && ix0 >= 0 && ix0 + 3 <= in_w) {
            const float* p = base + (static_cast<std::size_t>(iy0) * d.in_w + static_cast<std::size_t>(ix0)) * channels + c;
            const std::size_t row_step = d.in_w * channels;
            if (full) {
#pragma GCC unroll 3
              for (int ky = 0; ky < 3; ++ky) {
                const float* r = p + static_cast<std::size_t>(ky) * row_step;
                acc = _mm256_fmadd_ps(_mm256_loadu_ps(r), w[ky * 3], acc);
                acc = _mm256_fmadd_ps(_mm256_loadu_ps(r + channels), w[ky * 3 + 1], acc);
                acc = _mm256_fmadd_ps(_mm256_loadu_ps(r + 2 * channels), w[ky * 3 + 2], acc);
              }
            } else {
#pragma GCC unroll 3
              for (int ky = 0; ky < 3; ++ky) {
                const float* r = p + static_cast<std::size_t>(ky) * row_step;
                acc = _mm256_fmadd_ps(_mm256_maskload_ps(r, mask), w[ky * 3], acc);
                acc = _mm256_fmadd_ps(_mm256_maskload_ps(r + channels, mask), w[ky * 3 + 1], acc);
                acc = _mm256_fmadd_ps(_mm256_maskload_ps(r + 2 * channels, mask), w[ky * 3 + 2], acc);
              }
            }
          } else {
            acc = depthwise_edge_pixel(d, base, iy0, ix0, c, mask, full, acc);
          }
          float* out = out_row + ox * channels;
          if (full) {
            _mm256_storeu_ps(out, acc);
          } else {
            _mm256_maskstore_ps(out, mask, acc);
          }
        }
      }
    }
  }
}

}  // namespace

ZUVO_AVX2_FMA void depthwise(const DepthwiseArgs& d) {
  if (d.kernel_h == 3 && d.kernel_w == 3) {
    depthwise_3x3(d);
    return;
  }
  const std::size_t channels = d.channels;
  for (std::size_t n = 0; n < d.batch; ++n) {
    const float* base = d.input + n * d.in_h * d.in_w * channels;
    for (std::size_t oy = 0; oy < d.out_h; ++oy) {
      const std::ptrdiff_t iy0 = static_cast<std::ptrdiff_t>(oy * d.stride_h) - static_cast<std::ptrdiff_t>(d.pad_top);
      for (std::size_t ox = 0; ox < d.out_w; ++ox) {
        const std::ptrdiff_t ix0 = static_cast<std::ptrdiff_t>(ox * d.stride_w) - static_cast<std::ptrdiff_t>(d.pad_left);
        float* out = d.output + ((n * d.out_h + oy) * d.out_w + ox) * channels;
        for (std::size_t c = 0; c < channels; c += 8) {
          const bool full = c + 8 <= channels;
          const __m256i mask = tail_mask(static_cast<std::ptrdiff_t>(channels - c));
          const __m256 bias = full ? _mm256_loadu_ps(d.bias + c) : _mm256_maskload_ps(d.bias + c, mask);
          const __m256 acc = depthwise_edge_pixel(d, base, iy0, ix0, c, mask, full, bias);
          if (full) {
            _mm256_storeu_ps(out + c, acc);
          } else {
            _mm256_maskstore_ps(out + c, mask, acc);
          }
        }
      }
    }
  }
}

ZUVO_AVX2_FMA void copy_floats(float* dst, const float* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(dst + i, _mm256_loadu_ps(src + i));
  if (i < n) {
    const __m256i mask = tail_mask(static_cast<std::ptrdiff_t>(n - i));
    _mm256_maskstore_ps(dst + i, mask, _mm256_maskload_ps(src + i, mask));
  }
}

ZUVO_AVX2_FMA void max_pool(const MaxPoolArgs& p) {
  const std::size_t channels = p.channels;
  const __m256 lowest = _mm256_set1_ps(-__builtin_inff());
  for (std::size_t n = 0; n < p.batch; ++n) {
    const float* base = p.input + n * p.in_h * p.in_w * channels;
    for (std::size_t oy = 0; oy < p.out_h; ++oy) {
      const std::ptrdiff_t iy0 = static_cast<std::ptrdiff_t>(oy * p.stride_h) - static_cast<std::ptrdiff_t>(p.pad_top);
      const std::size_t ky_begin = iy0 < 0 ? static_cast<std::size_t>(-iy0) : 0;
      const std::size_t ky_end = clamp_end(p.kernel_h, p.in_h, iy0);
      for (std::size_t ox = 0; ox < p.out_w; ++ox) {
        const std::ptrdiff_t ix0 = static_cast<std::ptrdiff_t>(ox * p.stride_w) - static_cast<std::ptrdiff_t>(p.pad_left);
        const std::size_t kx_begin = ix0 < 0 ? static_cast<std::size_t>(-ix0) : 0;
        const std::size_t kx_end = clamp_end(p.kernel_w, p.in_w, ix0);
        float* out = p.output + ((n * p.out_h + oy) * p.out_w + ox) * channels;
        for (std::size_t c = 0; c < channels; c += 8) {
          const bool full = c + 8 <= channels;
          const __m256i mask = tail_mask(static_cast<std::ptrdiff_t>(channels - c));
          __m256 best = lowest;
          for (std::size_t ky = ky_begin; ky < ky_end; ++ky) {
            const float* row = base + static_cast<std::size_t>(iy0 + static_cast<std::ptrdiff_t>(ky)) * p.in_w * channels;
            for (std::size_t kx = kx_begin; kx < kx_end; ++kx) {
              const float* pixel = row + static_cast<std::size_t>(ix0 + static_cast<std::ptrdiff_t>(kx)) * channels + c;
              best = _mm256_max_ps(full ? _mm256_loadu_ps(pixel) : _mm256_maskload_ps(pixel, mask), best);
            }
          }
          if (full) {
            _mm256_storeu_ps(out + c, best);
          } else {
            _mm256_maskstore_ps(out + c, mask, best);
          }
        }
      }
    }
  }
}

}  // namespace zuvo::face::cpu_engine::avx2
