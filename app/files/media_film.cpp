#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "media_parts.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace tb::app::media {
namespace {

struct CloseInput {
    void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
struct FreeCodec {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeScaler {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using Input = std::unique_ptr<AVFormatContext, CloseInput>;
using Codec = std::unique_ptr<AVCodecContext, FreeCodec>;
using Frame = std::unique_ptr<AVFrame, FreeFrame>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;

// The containers of films and sound. Playlists (HLS, concat, ffconcat) and
// the other formats that name further files or addresses are not opened,
// and only plain files are read: a file from elsewhere must not make the
// importer read other files or reach the network.
constexpr char containers[] =
    "mov,matroska,avi,mpeg,mpegts,asf,flv,ogg,mp3,aac,ac3,eac3,flac,wav,w64,aiff,caf,amr,wv,ape,mxf,dv,au";

Input open(const QString& path) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", containers, 0);
    // "file:" so that no part of the name is read as another protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    AVFormatContext* input = nullptr;
    const int opened = avformat_open_input(&input, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return nullptr;
    return Input(input);
}

// The first stream of moving pictures; cover art attached to sound is not
// one.
AVStream* film_stream(AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        AVStream* stream = input.streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return stream;
    }
    return nullptr;
}

// Larger than any film's picture, by far.
constexpr double largest_side = 1 << 16;

// The display matrix's 2 × 2 part (x' = a·x + c·y, y' = b·x + d·y), the
// identity when the stream has none.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1;
};

Matrix display_matrix(const AVStream& stream) {
    std::size_t size = 0;
    const auto* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t)) return {};
    std::int32_t m[9];
    std::memcpy(m, data, sizeof m);
    // 16.16 fixed point.
    return {m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0};
}

// The turn that shows the stored pixels as the matrix does, to the nearest
// quarter.
Turn turn_of(Matrix m) {
    Turn turn;
    if (m.a * m.d - m.b * m.c < 0) {
        turn.mirror = true;
        m.a = -m.a;
        m.b = -m.b;
    }
    const double degrees = std::atan2(m.b, m.a) * 180 / std::numbers::pi;
    turn.quarters = int(((std::lround(degrees / 90) % 4) + 4) % 4);
    return turn;
}

// Film packets read for one frame at most: a second's worth after the key
// frame before it is far less, and a film whose pictures never decode is
// not read to its end.
constexpr int packet_budget = 3000;

// The frame shown at `target` (stream time): decoding starts at the key
// frame before it and stops at the last frame not after it, or at the first
// frame when every one is later.
Frame frame_at(AVFormatContext& input, const AVStream& stream, AVCodecContext& codec, std::int64_t target) {
    av_seek_frame(&input, stream.index, target, AVSEEK_FLAG_BACKWARD);
    Packet packet(av_packet_alloc());
    Frame decoded(av_frame_alloc()), kept;
    if (!packet || !decoded) return nullptr;
    for (int budget = packet_budget; budget > 0;) {
        const int read = av_read_frame(&input, packet.get());
        if (read >= 0 && packet->stream_index != stream.index) {
            av_packet_unref(packet.get());
            continue;
        }
        --budget;
        // At the end the decoder gives up the frames it still holds.
        avcodec_send_packet(&codec, read >= 0 ? packet.get() : nullptr);
        av_packet_unref(packet.get());
        while (true) {
            const int got = avcodec_receive_frame(&codec, decoded.get());
            if (got == AVERROR(EAGAIN)) break;
            if (got < 0) return kept;
            const std::int64_t at = decoded->best_effort_timestamp;
            if (kept && at != AV_NOPTS_VALUE && at > target) return kept;
            kept.reset(av_frame_clone(decoded.get()));
            av_frame_unref(decoded.get());
            // Without times there is no telling which frame is later.
            if (!kept || at == AV_NOPTS_VALUE || at >= target) return kept;
        }
        if (read < 0) break;
    }
    return kept;
}

// The frame scaled to fit thumb_side × thumb_side, never enlarged.
std::optional<QByteArray> thumbnail(const AVFrame& frame, Turn turn) {
    if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
    const double scale = std::min(1.0, double(thumb_side) / std::max(frame.width, frame.height));
    const int width = std::max(1, int(std::lround(frame.width * scale)));
    const int height = std::max(1, int(std::lround(frame.height * scale)));
    std::unique_ptr<SwsContext, FreeScaler> scaler(
        sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), width, height, AV_PIX_FMT_RGB24,
                       SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler) return std::nullopt;
    const int* coefficients =
        sws_getCoefficients(frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace);
    sws_setColorspaceDetails(scaler.get(), coefficients, frame.color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    const int stride = width * 3;
    // Room past the last row: the scaler's vector code may write a little
    // beyond a row's end.
    std::vector<std::uint8_t> rgb(std::size_t(stride) * height + 64);
    std::uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != height)
        return std::nullopt;
    return rgb_jpeg(rgb, width, height, turn);
}

}  // namespace

void film(const QString& path, MediaFacts& into) {
    Input input = open(path);
    if (!input) return;
    // Without stream details the duration may still be known.
    avformat_find_stream_info(input.get(), nullptr);
    if (input->duration != AV_NOPTS_VALUE && input->duration >= 0) into.durationMs = input->duration / 1000;

    AVStream* stream = film_stream(*input);
    if (!stream) return;
    const int stored_width = stream->codecpar->width, stored_height = stream->codecpar->height;
    if (stored_width <= 0 || stored_height <= 0) return;
    const Matrix m = display_matrix(*stream);
    const double shown_width = std::abs(m.a) * stored_width + std::abs(m.c) * stored_height;
    const double shown_height = std::abs(m.b) * stored_width + std::abs(m.d) * stored_height;
    // A matrix or a size that no film has leaves the size unknown.
    if (!(shown_width >= 1 && shown_width <= largest_side && shown_height >= 1 && shown_height <= largest_side))
        return;
    into.width = int(shown_width);
    into.height = int(shown_height);

    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return;
    Codec codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return;
    // One thread: frame threads each hold frames of their own (a 4K film's
    // peak went from 16 MiB to 250 MiB with them) for the few frames
    // decoded here.
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return;

    // Half the play time, but never later than 1 s in.
    const double seconds = into.durationMs ? std::clamp(double(*into.durationMs) / 2000, 0.0, 1.0) : 0.0;
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    std::int64_t target = 0;
    if (__builtin_add_overflow(start, av_rescale_q(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q,
                                                   stream->time_base), &target))
        return;
    Frame frame = frame_at(*input, *stream, *codec, target);
    if (!frame) return;
    into.thumb = thumbnail(*frame, turn_of(m));
}

}  // namespace tb::app::media
