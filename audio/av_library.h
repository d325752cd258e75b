// FFmpeg's libraries (libavformat, libavcodec, libswresample, libavutil),
// loaded the first time a job plays music, encodes an audio track, codes
// moving pictures or writes a video file rather than when the program starts.
// Linked in, they and the many libraries they pull in take about 40 ms of
// every start, a tenth of a short run on many cores; most discs need none of
// them.
//
// The functions the audio and moving-picture code calls are looked up once, by name, in the
// libraries of the major versions the program was built against.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace smx {

// Every function the audio, moving-picture and video-file code calls, by
// the library that exports it.
#define SMX_AVUTIL_FUNCTIONS(X)                                                                                  \
  X(av_channel_layout_compare)                                                                                   \
  X(av_channel_layout_copy)                                                                                      \
  X(av_channel_layout_default)                                                                                   \
  X(av_channel_layout_uninit)                                                                                    \
  X(av_dict_free)                                                                                                \
  X(av_dict_set)                                                                                                 \
  X(av_frame_alloc)                                                                                              \
  X(av_frame_free)                                                                                               \
  X(av_frame_get_buffer)                                                                                         \
  X(av_frame_make_writable)                                                                                      \
  X(av_frame_unref)                                                                                              \
  X(av_log_set_level)                                                                                            \
  X(av_mallocz)                                                                                                  \
  X(av_opt_set)
#define SMX_SWRESAMPLE_FUNCTIONS(X) \
  X(swr_alloc_set_opts2)            \
  X(swr_convert)                    \
  X(swr_free)                       \
  X(swr_get_out_samples)            \
  X(swr_init)
#define SMX_AVCODEC_FUNCTIONS(X)     \
  X(av_packet_alloc)                 \
  X(av_packet_rescale_ts)            \
  X(av_new_packet)                   \
  X(av_packet_free)                  \
  X(av_packet_unref)                 \
  X(avcodec_alloc_context3)          \
  X(avcodec_find_encoder_by_name)    \
  X(avcodec_free_context)            \
  X(avcodec_open2)                   \
  X(avcodec_parameters_from_context) \
  X(avcodec_parameters_to_context)   \
  X(avcodec_receive_frame)           \
  X(avcodec_receive_packet)          \
  X(avcodec_send_frame)              \
  X(avcodec_send_packet)
#define SMX_AVFORMAT_FUNCTIONS(X)   \
  X(av_find_best_stream)            \
  X(av_interleaved_write_frame)     \
  X(av_read_frame)                  \
  X(av_write_trailer)               \
  X(avformat_alloc_output_context2) \
  X(avformat_close_input)           \
  X(avformat_find_stream_info)      \
  X(avformat_free_context)          \
  X(avformat_new_stream)            \
  X(avformat_open_input)            \
  X(avformat_write_header)          \
  X(avio_closep)                    \
  X(avio_open)

struct AvLibrary {
#define SMX_AV_POINTER(name) decltype(&::name) name = nullptr;
  SMX_AVUTIL_FUNCTIONS(SMX_AV_POINTER)
  SMX_SWRESAMPLE_FUNCTIONS(SMX_AV_POINTER)
  SMX_AVCODEC_FUNCTIONS(SMX_AV_POINTER)
  SMX_AVFORMAT_FUNCTIONS(SMX_AV_POINTER)
#undef SMX_AV_POINTER
};

// The libraries, loaded on the first call (from any thread; later calls
// return the same record at once). Null when one of them or one of its
// functions cannot be had: music then cannot be decoded, no audio track
// encoded and no video file written, which the callers report as they
// report a missing encoder.
const AvLibrary* avLibrary();

// Turns FFmpeg's own diagnostics off (its process-wide log level), now if
// the libraries are loaded, else as soon as they are.
void quietAvLibrary();

}  // namespace smx
