#!/usr/bin/env bash
# Builds the corpus of real Matroska/WebM files the tests read, with ffmpeg
# and mkvmerge, into OUTDIR (the build tree; never committed).
#
#   scripts/make-corpus.sh OUTDIR
#
# For every NAME it writes NAME (the media file), NAME.json (`mkvmerge -J`)
# and NAME.oracle.csv (scripts/oracle.py: every packet as ffmpeg demuxes it).
# Files that exist and are not empty are kept unless FORCE=1; sidecars are
# remade when missing or older than their file or than oracle.py.  Each file
# is written under a temporary name and renamed, so a half-written file never
# counts.  Each file's feature is checked (mkvinfo, mkvmerge -J) on every run.
#
# Environment: FORCE=1 rebuild all; ONLY="a.mkv b.webm" build just these;
# THREADS (encoder threads, default 2); DURATION (seconds, default 3).
# tests/corpus/README.md describes each entry.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi

SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$SCRIPTS")
ORACLE="$SCRIPTS/oracle.py"
REWRITE="$ROOT/tests/corpus/rewrite_mkv.py"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

FORCE=${FORCE:-0}
ONLY=${ONLY:-}
THREADS=${THREADS:-2}
DURATION=${DURATION:-3}

for tool in ffmpeg mkvmerge mkvinfo python3 gst-launch-1.0; do
    command -v "$tool" >/dev/null || { echo "make-corpus: $tool is missing" >&2; exit 1; }
done
[ -s "$FONT" ] || { echo "make-corpus: $FONT is missing (fonts-dejavu-core)" >&2; exit 1; }

OUT=$1
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
# Scratch space inside OUTDIR so the final rename stays on one file system.
WORK=$(mktemp -d "$OUT/.work.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

die() { echo "make-corpus: $*" >&2; exit 1; }

# --- tools --------------------------------------------------------------------

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# mkvmerge exits 1 on warnings (shown, accepted) and 2 on errors.
mkvm() {
    local log="$WORK/mkvmerge.log" rc=0
    mkvmerge "$@" >"$log" 2>&1 || rc=$?
    if [ "$rc" -ge 2 ]; then cat "$log" >&2; die "mkvmerge failed: $*"; fi
    if [ "$rc" -eq 1 ]; then grep -i warning "$log" >&2 || true; fi
}

# Sources: a moving test pattern and tones, DURATION seconds long.
VIDEO=(-f lavfi -i "testsrc=size=320x240:rate=25:duration=$DURATION")
VIDEO_SMALL=(-f lavfi -i "testsrc=size=176x144:rate=25:duration=$DURATION")
TONE=(-f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$DURATION")
TONE2=(-f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$DURATION")
TONE44=(-f lavfi -i "sine=frequency=550:sample_rate=44100:duration=$DURATION")
STEREO=(-ac 2)

H264=(-c:v libx264 -preset veryfast -g 25 -bf 2 -threads "$THREADS" -pix_fmt yuv420p)
AAC=(-c:a aac -b:a 96k)
AC3=(-c:a ac3 -b:a 128k)
MP3=(-c:a libmp3lame -b:a 96k)
VORBIS=(-c:a libvorbis -q:a 3)

write_srt() {
    cat >"$1" <<'EOF'
1
00:00:00,200 --> 00:00:01,000
First line

2
00:00:01,200 --> 00:00:02,000
Second line
with two rows

3
00:00:02,100 --> 00:00:02,900
Third line
EOF
}

write_ass() {
    cat >"$1" <<'EOF'
[Script Info]
; Corpus subtitles using the attached font.
Title: corpus
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240
WrapStyle: 0

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,10,10,10,1
Style: Top,DejaVu Sans,16,&H0000FFFF,&H000000FF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,2,1,8,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.20,0:00:01.00,Default,,0,0,0,,First line
Dialogue: 0,0:00:01.20,0:00:02.00,Default,,0,0,0,,{\i1}Second{\i0} line\Nwith two rows
Dialogue: 1,0:00:01.50,0:00:02.90,Top,,0,0,0,,Top line
EOF
}

# --- entries ------------------------------------------------------------------
# make_BASE DEST writes the file; check_BASE FILE verifies its feature.

# H.264 (with B-frames) + AAC + SRT, muxed by mkvmerge with its default cues.
make_h264_aac_srt() {
    ff "${VIDEO[@]}" "${TONE[@]}" "${H264[@]}" "${AAC[@]}" "${STEREO[@]}" -f matroska "$WORK/h264_aac.mkv"
    write_srt "$WORK/subs.srt"
    mkvm -o "$1" --language 0:eng --language 1:eng "$WORK/h264_aac.mkv" \
        --language 0:eng --track-name 0:English "$WORK/subs.srt"
}
check_h264_aac_srt() {
    CODECS="V_MPEG4/ISO/AVC A_AAC S_TEXT/UTF8"
    grep -q '^|+ Cues' <<<"$(mkvinfo -v "$1")" || die "$1: no cues"
}

# VP9 + Opus, WebM muxed by ffmpeg.
make_vp9_opus() {
    ff "${VIDEO[@]}" "${TONE[@]}" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 300k -g 25 \
        -threads "$THREADS" -c:a libopus -b:a 64k "${STEREO[@]}" \
        -metadata:s:a:0 language=eng -f webm "$1"
}
check_vp9_opus() { CODECS="V_VP9 A_OPUS"; expect_doctype "$1" webm; }

# VP8 + Vorbis, WebM muxed by ffmpeg.
make_vp8_vorbis() {
    ff "${VIDEO[@]}" "${TONE[@]}" -c:v libvpx -deadline realtime -cpu-used 8 -b:v 300k -g 25 \
        -threads "$THREADS" "${VORBIS[@]}" "${STEREO[@]}" \
        -metadata:s:a:0 language=eng -f webm "$1"
}
check_vp8_vorbis() { CODECS="V_VP8 A_VORBIS"; expect_doctype "$1" webm; }

# MPEG-2 video (with B-frames) + AC-3, muxed by ffmpeg (CRC-32 elements).
make_mpeg2_ac3() {
    ff "${VIDEO[@]}" "${TONE[@]}" -c:v mpeg2video -q:v 4 -g 12 -bf 2 -threads "$THREADS" \
        "${AC3[@]}" "${STEREO[@]}" -metadata:s:a:0 language=fre -f matroska "$1"
}
check_mpeg2_ac3() { CODECS="V_MPEG2 A_AC3"; }

# MPEG-4 ASP (ffmpeg's mpeg4 encoder, B-frames) + MP3, muxed by mkvmerge.
make_mpeg4_mp3() {
    ff "${VIDEO[@]}" "${TONE44[@]}" -c:v mpeg4 -q:v 5 -g 25 -bf 2 -threads "$THREADS" \
        "${MP3[@]}" -f matroska "$WORK/mpeg4_mp3.mkv"
    mkvm -o "$1" --language 0:eng --language 1:eng "$WORK/mpeg4_mp3.mkv"
}
check_mpeg4_mp3() { CODECS="V_MPEG4/ISO/ASP A_MPEG/L3"; }

# Theora + FLAC, muxed by mkvmerge.
make_theora_flac() {
    ff "${VIDEO[@]}" "${TONE[@]}" -c:v libtheora -q:v 6 -g 25 -threads "$THREADS" \
        -c:a flac "${STEREO[@]}" -f matroska "$WORK/theora_flac.mkv"
    mkvm -o "$1" --language 1:ger "$WORK/theora_flac.mkv"
}
check_theora_flac() { CODECS="V_THEORA A_FLAC"; }

# HEVC (libx265) + 16-bit PCM, muxed by mkvmerge.
make_hevc_pcm() {
    ff "${VIDEO[@]}" "${TONE[@]}" -c:v libx265 -preset ultrafast -g 25 \
        -x265-params "log-level=error:pools=$THREADS:frame-threads=1" \
        -c:a pcm_s16le "${STEREO[@]}" -f matroska "$WORK/hevc_pcm.mkv"
    mkvm -o "$1" --language 0:eng --language 1:eng "$WORK/hevc_pcm.mkv"
}
check_hevc_pcm() { CODECS="V_MPEGH/ISO/HEVC A_PCM/INT/LIT"; }

# ASS subtitles whose styles name the attached TrueType font's family.
make_ass_font() {
    ff "${VIDEO[@]}" "${H264[@]}" -f matroska "$WORK/video.mkv"
    write_ass "$WORK/subs.ass"
    mkvm -o "$1" --language 0:eng "$WORK/video.mkv" \
        --language 0:eng --track-name 0:Styled "$WORK/subs.ass" \
        --attachment-mime-type application/x-truetype-font \
        --attachment-description "DejaVu Sans" --attach-file "$FONT"
}
check_ass_font() {
    CODECS="V_MPEG4/ISO/AVC S_TEXT/ASS"
    ATTACHMENTS=application/x-truetype-font
}

# No cues for any track.
make_nocues() {
    ff "${VIDEO[@]}" "${TONE[@]}" "${H264[@]}" "${AAC[@]}" "${STEREO[@]}" -f matroska "$WORK/nocues.mkv"
    mkvm -o "$1" --cues 0:none --cues 1:none --language 1:eng "$WORK/nocues.mkv"
}
check_nocues() {
    CODECS="V_MPEG4/ISO/AVC A_AAC"
    if grep -q -e '^|+ Cues' -e 'KaxCues' <<<"$(mkvinfo -a -v "$1")"; then die "$1: has cues"; fi
}

# Header-removal compression (ContentCompAlgo 3) on an MPEG-4 ASP video track
# (00 00 01 removed, unlaced frames) and an AC-3 track (0B 77 removed from
# fixed-laced frames).  mkvmerge's own header-removal option corrupts the
# frames in this version, so tests/corpus/rewrite_mkv.py applies it to a
# plain mkvmerge file; ffmpeg must then give the very same packets.
make_header_removal() {
    ff "${VIDEO[@]}" "${TONE[@]}" -c:v mpeg4 -q:v 5 -g 25 -threads "$THREADS" \
        "${AC3[@]}" "${STEREO[@]}" -f matroska "$WORK/hr_input.mkv"
    mkvm -o "$WORK/hr_plain.mkv" --disable-track-statistics-tags \
        --language 0:eng --language 1:eng "$WORK/hr_input.mkv"
    python3 "$REWRITE" strip-headers "$WORK/hr_plain.mkv" "$1" 1:000001 2:0b77 >/dev/null
    python3 "$ORACLE" "$WORK/hr_plain.mkv" -o "$WORK/hr_plain.csv"
    python3 "$ORACLE" "$1" -o "$WORK/hr_new.csv"
    cmp -s "$WORK/hr_plain.csv" "$WORK/hr_new.csv" ||
        die "header removal changed the packets ffmpeg reads"
}
check_header_removal() {
    CODECS="V_MPEG4/ISO/ASP A_AC3"
    [ "$(grep -c 'Algorithm: 3 (header removal)' <<<"$(mkvinfo "$1")")" -eq 2 ] ||
        die "$1: expected header removal on two tracks"
}

# BlockGroups only (H.264 with B-frames gives ReferenceBlocks), no SimpleBlocks.
make_blockgroups() {
    ff "${VIDEO[@]}" "${TONE[@]}" "${H264[@]}" "${VORBIS[@]}" "${STEREO[@]}" -f matroska "$WORK/bg.mkv"
    mkvm -o "$1" --engage no_simpleblocks --language 1:eng "$WORK/bg.mkv"
}
check_blockgroups() {
    CODECS="V_MPEG4/ISO/AVC A_VORBIS"
    local blocks
    blocks=$(python3 "$REWRITE" blocks "$1")
    if grep -q -v 'simpleblocks=0 ' <<<"$blocks"; then die "$1: has SimpleBlocks: $blocks"; fi
    grep -q 'Block group' <<<"$(mkvinfo -v "$1")" || die "$1: no BlockGroups"
}

# Written by ffmpeg to a pipe: the segment's size is unknown.  ffmpeg still
# buffers and sizes each cluster, so their sizes are then set to unknown in
# place (same coded length, every offset unchanged); ffmpeg must give the
# same packets for both forms.
make_pipe_unknown() {
    ff "${VIDEO[@]}" "${TONE[@]}" "${H264[@]}" "${VORBIS[@]}" "${STEREO[@]}" \
        -metadata:s:a:0 language=eng -f matroska -live 1 -cluster_time_limit 500 pipe:1 \
        | cat >"$WORK/piped.mkv"
    python3 "$REWRITE" unknown-cluster-sizes "$WORK/piped.mkv" "$1" >/dev/null
    python3 "$ORACLE" "$WORK/piped.mkv" -o "$WORK/piped.csv"
    python3 "$ORACLE" "$1" -o "$WORK/piped_unknown.csv"
    cmp -s "$WORK/piped.csv" "$WORK/piped_unknown.csv" ||
        die "unknown cluster sizes changed the packets ffmpeg reads"
}
check_pipe_unknown() {
    CODECS="V_MPEG4/ISO/AVC A_VORBIS"
    local info
    info=$(mkvinfo -v -z "$1")
    grep -q 'Segment: size unknown' <<<"$info" || die "$1: segment size is known"
    grep -q 'Cluster size is unknown' <<<"$info" || die "$1: cluster sizes are known"
}

# Video, then DTS, then AAC and AC-3 in other languages.
make_dts_two_audio() {
    ff "${VIDEO[@]}" "${TONE[@]}" "${TONE2[@]}" "${TONE[@]}" \
        -map 0:v -map 1:a -map 2:a -map 3:a "${H264[@]}" \
        -c:a:0 dca -strict -2 -b:a:0 768k -c:a:1 aac -b:a:1 96k -c:a:2 ac3 -b:a:2 128k \
        "${STEREO[@]}" -f matroska "$WORK/dts.mkv"
    mkvm -o "$1" --language 0:eng --language 1:eng --language 2:ger --language 3:fre \
        --track-name 1:DTS --track-name 2:Deutsch --track-name 3:Français "$WORK/dts.mkv"
}
check_dts_two_audio() { CODECS="V_MPEG4/ISO/AVC A_DTS A_AAC A_AC3"; }

# Audio only, laced by mkvmerge's default (EBML lacing for MP3, fixed for
# AC-3); audio-only files get a sample-based timestamp scale, not 1 ms.
make_laced_audio() {
    ff "${TONE44[@]}" "${MP3[@]}" -f mp3 "$WORK/laced.mp3"
    ff "${TONE[@]}" "${AC3[@]}" "${STEREO[@]}" -f ac3 "$WORK/laced.ac3"
    mkvm -o "$1" --language 0:eng "$WORK/laced.mp3" --language 0:ger "$WORK/laced.ac3"
}
check_laced_audio() {
    CODECS="A_MPEG/L3 A_AC3"
    expect_laced "$1" 1 2
}

# Xiph lacing on Vorbis and MP3 (mkvmerge mostly picks EBML or fixed lacing
# by itself, so it is forced here), with a small video track.
make_xiph_lacing() {
    ff "${VIDEO_SMALL[@]}" "${TONE[@]}" "${TONE44[@]}" -map 0:v -map 1:a -map 2:a "${H264[@]}" \
        -c:a:0 libvorbis -q:a:0 3 -c:a:1 libmp3lame -b:a:1 96k -f matroska "$WORK/xiph.mkv"
    mkvm -o "$1" --engage lacing_xiph --language 1:eng --language 2:eng "$WORK/xiph.mkv"
}
check_xiph_lacing() {
    CODECS="V_MPEG4/ISO/AVC A_VORBIS A_MPEG/L3"
    expect_laced "$1" 2 3
    grep -q '^track 2: .*xiph=' <<<"$(python3 "$REWRITE" blocks "$1")" || die "$1: no Xiph lacing"
}

# AV1 (libaom, realtime, fastest preset) at 176x144, muxed by mkvmerge: the av1C configuration
# record with the sequence header OBU in CodecPrivate.
make_av1() {
    ff "${VIDEO_SMALL[@]}" -c:v libaom-av1 -usage realtime -cpu-used 8 -b:v 150k -g 25 -threads "$THREADS" \
        -f matroska "$WORK/av1.mkv"
    mkvm -o "$1" --language 0:eng "$WORK/av1.mkv"
}
check_av1() {
    CODECS="V_AV1"
    # av1C: marker and version 1 (0x81), then the sequence header OBU (type 1: 0x0A with a size).
    grep -Eq '"codec_private_data": "81[0-9a-f]{6}0a' <<<"$(mkvmerge -J "$1")" || die "$1: CodecPrivate is not an av1C with OBUs"
}

# E-AC-3 and TrueHD (ffmpeg's experimental encoder), audio only, muxed by mkvmerge.
make_eac3_truehd() {
    ff "${TONE[@]}" "${TONE2[@]}" -map 0:a -map 1:a -c:a:0 eac3 -b:a:0 96k -c:a:1 truehd -strict -2 \
        "${STEREO[@]}" -f matroska "$WORK/eac3_truehd.mkv"
    mkvm -o "$1" --language 0:eng --language 1:ger "$WORK/eac3_truehd.mkv"
}
check_eac3_truehd() { CODECS="A_EAC3 A_TRUEHD"; }

# ALAC (CodecPrivate: the magic cookie) and big-endian 16-bit PCM, muxed by ffmpeg.
make_alac_pcm_be() {
    ff "${TONE44[@]}" "${TONE[@]}" -map 0:a -map 1:a -c:a:0 alac -c:a:1 pcm_s16be "${STEREO[@]}" \
        -metadata:s:a:0 language=eng -metadata:s:a:1 language=eng -f matroska "$1"
}
check_alac_pcm_be() {
    CODECS="A_ALAC A_PCM/INT/BIG"
    # The 24-byte ALACSpecificConfig: frame length 4096, version 0, 16 bits, 2 channels at 44100 Hz.
    grep -Eq '"codec_private_data": "00001000001028' <<<"$(mkvmerge -J "$1")" || die "$1: no ALAC magic cookie"
}

write_vtt() {
    cat >"$1" <<'VTT'
WEBVTT

00:00:00.200 --> 00:00:01.000
First line

cue-2
00:00:01.200 --> 00:00:02.000 align:start position:10%
Second <i>line</i>
with two rows

00:00:02.100 --> 00:00:02.900
Third line
VTT
}

# Motion JPEG, small and at 10 fps to stay small.
make_mjpeg() {
    ff -f lavfi -i "testsrc=size=160x120:rate=10:duration=$DURATION" -c:v mjpeg -q:v 10 -f matroska "$WORK/mjpeg.mkv"
    mkvm -o "$1" --language 0:eng "$WORK/mjpeg.mkv"
}
check_mjpeg() { CODECS="V_MJPEG"; }

# H.264 (176x144) with WebVTT subtitles twice: as ffmpeg writes them (D_WEBVTT/SUBTITLES: empty
# identifier and settings lines before the text) and as mkvmerge does (S_TEXT/WEBVTT: the text
# alone, a cue's settings in BlockAdditions).
make_webvtt() {
    write_vtt "$WORK/subs.vtt"
    ff "${VIDEO_SMALL[@]}" -i "$WORK/subs.vtt" -map 0 -map 1 "${H264[@]}" -c:s webvtt \
        -metadata:s:s:0 language=eng -f matroska "$WORK/webvtt.mkv"
    mkvm -o "$1" --language 0:eng "$WORK/webvtt.mkv" --language 0:ger "$WORK/subs.vtt"
}
check_webvtt() {
    CODECS="V_MPEG4/ISO/AVC D_WEBVTT/SUBTITLES S_TEXT/WEBVTT"
    grep -q 'Block additional' <<<"$(mkvinfo -v "$1")" || die "$1: no WebVTT cue settings in BlockAdditions"
}

# zlib compression (ContentCompAlgo 0) on every track of a file with video,
# audio and subtitles, by mkvmerge: every frame is stored deflated; ffmpeg
# inflates them, so the oracle has the plain frames.
make_zlib_all_tracks() {
    ff "${VIDEO[@]}" "${TONE[@]}" "${H264[@]}" "${AAC[@]}" "${STEREO[@]}" -f matroska "$WORK/zlib_input.mkv"
    write_srt "$WORK/zlib_subs.srt"
    mkvm -o "$1" --language 0:eng --language 1:eng --compression 0:zlib --compression 1:zlib \
        "$WORK/zlib_input.mkv" --language 0:eng --compression 0:zlib "$WORK/zlib_subs.srt"
}
check_zlib_all_tracks() {
    CODECS="V_MPEG4/ISO/AVC A_AAC S_TEXT/UTF8"
    local info
    info=$(mkvinfo -v "$1")
    [ "$(grep -c '+ Content compression' <<<"$info")" -eq 3 ] || die "$1: expected zlib compression on three tracks"
    if grep -q 'Algorithm:' <<<"$info"; then die "$1: a compression other than zlib"; fi
}

# MPEG-1 video (with B-frames) + MP2, muxed by ffmpeg: like mpeg2_ac3.mkv the
# video has no CodecPrivate, only the sequence header in its first frame.
make_mpeg1_mp2() {
    ff "${VIDEO[@]}" "${TONE[@]}" -c:v mpeg1video -q:v 4 -g 12 -bf 2 -threads "$THREADS" \
        -c:a mp2 -b:a 128k "${STEREO[@]}" -metadata:s:a:0 language=eng -f matroska "$1"
}
check_mpeg1_mp2() {
    CODECS="V_MPEG1 A_MPEG/L2"
    if grep -q "Codec's private data" <<<"$(mkvinfo "$1")"; then die "$1: has codec private data"; fi
}

ENTRIES=(
    h264_aac_srt.mkv vp9_opus.webm vp8_vorbis.webm mpeg2_ac3.mkv mpeg4_mp3.mkv
    theora_flac.mkv hevc_pcm.mkv ass_font.mkv nocues.mkv header_removal.mkv
    blockgroups.mkv pipe_unknown.mkv dts_two_audio.mkv laced_audio.mkv xiph_lacing.mkv
    zlib_all_tracks.mkv mpeg1_mp2.mkv
    av1.mkv eac3_truehd.mkv alac_pcm_be.mkv mjpeg.mkv webvtt.mkv
)

# --- other muxers and options: what they flag, time and leave out ------------
# (GStreamer's muxers write audio blocks without the key flag; mkvmerge laces
# AAC 8 frames per block unless told not to; live and piped files have no
# Duration; some files have Cues but no Duration.)

gst() { gst-launch-1.0 -q "$@" >/dev/null; }
GST_FRAMES=$((DURATION * 25))
GST_VIDEO="videotestsrc num-buffers=$GST_FRAMES ! video/x-raw,width=320,height=240,framerate=25/1"
GST_AUDIO="audiotestsrc num-buffers=$((DURATION * 48000 / 1024)) samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2"

# VP8 + Opus by GStreamer's webmmux.
make_gst_webm() {
    # shellcheck disable=SC2086
    gst $GST_VIDEO ! vp8enc deadline=1 keyframe-max-dist=25 ! webmmux name=m ! filesink location="$1" \
        $GST_AUDIO ! audioconvert ! opusenc ! m.
}
check_gst_webm() { CODECS="V_VP8 A_OPUS"; expect_doctype "$1" webm; }

# H.264 (B-frames) + Opus by GStreamer's matroskamux.
make_gst_mkv() {
    # shellcheck disable=SC2086
    # 4:2:0 at 8 bits, as players and the platform's H.264 decoder take it (left to itself x264enc
    # picks High 4:4:4 at 10 bits from the test source).
    gst $GST_VIDEO,format=I420 ! x264enc speed-preset=veryfast bframes=2 key-int-max=25 ! h264parse ! matroskamux name=m \
        ! filesink location="$1" $GST_AUDIO ! audioconvert ! opusenc ! m.
}
check_gst_mkv() {
    CODECS="V_MPEG4/ISO/AVC A_OPUS"
    [ "$(ffprobe -v error -select_streams v -show_entries stream=pix_fmt -of csv=p=0 "$1")" = yuv420p ] ||
        die "$1: the H.264 track is not 4:2:0 at 8 bits"
}

# mkvmerge without lacing: one AAC frame per block.
make_mkvmerge_nolacing() {
    ff "${VIDEO[@]}" "${TONE[@]}" "${H264[@]}" "${AAC[@]}" "${STEREO[@]}" -f matroska "$WORK/nolace.mkv"
    mkvm -o "$1" --disable-lacing --language 1:eng "$WORK/nolace.mkv"
}
check_mkvmerge_nolacing() {
    CODECS="V_MPEG4/ISO/AVC A_AAC"
    if grep -E -q "track number 2, ([2-9]|[1-9][0-9]+) frame" <<<"$(mkvinfo -v "$1")"; then die "$1: laced"; fi
}

# H.264 with B-frames muxed by ffmpeg itself (blocks in decoding order).
make_ffmpeg_h264() {
    ff "${VIDEO[@]}" "${TONE[@]}" "${H264[@]}" "${AAC[@]}" "${STEREO[@]}" -f matroska "$1"
}
check_ffmpeg_h264() { CODECS="V_MPEG4/ISO/AVC A_AAC"; }

# A live WebM written to a pipe: no Duration, no Cues.
make_live_webm() {
    ff "${VIDEO[@]}" "${TONE[@]}" -c:v libvpx -deadline realtime -cpu-used 8 -b:v 300k -g 25 \
        -threads "$THREADS" -c:a libopus -b:a 64k "${STEREO[@]}" -f webm -live 1 pipe:1 | cat >"$1"
}
check_live_webm() {
    CODECS="V_VP8 A_OPUS"
    local info
    info=$(mkvinfo -v "$1")
    if grep -q -e '+ Duration:' -e '^|+ Cues' <<<"$info"; then die "$1: has a Duration or Cues"; fi
}

# Cues but no Duration (mkvmerge's file with its Duration made a Void element).
make_cues_no_duration() {
    ff "${VIDEO[@]}" "${TONE[@]}" "${H264[@]}" "${AAC[@]}" "${STEREO[@]}" -f matroska "$WORK/cnd.mkv"
    mkvm -o "$WORK/cnd_full.mkv" --language 1:eng "$WORK/cnd.mkv"
    python3 "$REWRITE" drop-duration "$WORK/cnd_full.mkv" "$1"
}
check_cues_no_duration() {
    CODECS="V_MPEG4/ISO/AVC A_AAC"
    local info
    info=$(mkvinfo -v "$1")
    grep -q '^|+ Cues' <<<"$info" || die "$1: no cues"
    if grep -q '+ Duration:' <<<"$info"; then die "$1: has a Duration"; fi
}

# A subtitle line on screen across a seek point (0.5 to 3.5 s; the seeks at 1 to 3 s).
make_long_subtitle() {
    ff "${VIDEO[@]}" "${H264[@]}" -f matroska "$WORK/longsub.mkv"
    printf '1\n00:00:00,500 --> 00:00:03,500\nA long line\n\n2\n00:00:01,200 --> 00:00:01,800\nA short one\n' \
        >"$WORK/longsub.srt"
    mkvm -o "$1" --language 0:eng "$WORK/longsub.mkv" --language 0:eng "$WORK/longsub.srt"
}
check_long_subtitle() { CODECS="V_MPEG4/ISO/AVC S_TEXT/UTF8"; }

ENTRIES+=(
    gst_webm.webm gst_mkv.mkv mkvmerge_nolacing.mkv ffmpeg_h264.mkv live_webm.webm cues_no_duration.mkv
    long_subtitle.mkv
)

# --- checks ---
# (Tool output is captured before grep -q reads it: with pipefail, grep
# leaving a pipe early would fail the pipeline.)----------------------------------------------------------------

# check_BASE sets CODECS (the tracks' codec IDs in order) and ATTACHMENTS
# (their MIME types), which check_and_summarize compares with mkvmerge -J.
CODECS=
ATTACHMENTS=

expect_doctype() {
    grep -q "Document type: $2\$" <<<"$(mkvinfo "$1")" || die "$1: document type is not $2"
}

# expect_laced FILE TRACK...: each track has blocks of more than one frame.
expect_laced() {
    local file=$1 info track
    shift
    info=$(mkvinfo -v "$file")
    for track in "$@"; do
        grep -E -q "track number $track, ([2-9]|[1-9][0-9]+) frame\(s\)" <<<"$info" ||
            die "$file: track $track is not laced"
    done
}

# Every file: mkvmerge recognizes it without errors, with the expected codecs
# and attachments; ffmpeg read every packet (the oracle) and each track has
# some.  Then prints the file's summary line.
check_and_summarize() {
    python3 - "$@" "$CODECS" "$ATTACHMENTS" <<'EOF'
import csv, json, os, sys
name, path, status, codecs, attachments = sys.argv[1:]
def fail(msg):
    sys.exit(f"make-corpus: {name}: {msg}")
d = json.load(open(path + ".json"))
if d.get("errors") or not d.get("container", {}).get("supported"):
    fail(f"mkvmerge: {d.get('errors')}")
got = " ".join(t["properties"]["codec_id"] for t in d["tracks"])
if got != codecs:
    fail(f"tracks are '{got}', expected '{codecs}'")
got = " ".join(a["content_type"] for a in d.get("attachments", []))
if got != attachments:
    fail(f"attachments are '{got}', expected '{attachments}'")
rows = list(csv.DictReader(open(path + ".oracle.csv")))
tracks = []
for t in d["tracks"]:
    p = t["properties"]
    count = sum(1 for r in rows if int(r["track"]) == p["number"])
    if count == 0:
        fail(f"no packets for track {p['number']}")
    tracks.append(f'{p["number"]}:{t["type"]}:{p["codec_id"]}:{p.get("language", "und")}:{count}')
extra = f" +{len(attachments.split())} attachment(s)" if attachments else ""
print(f"{name:20} {status:5} {os.path.getsize(path):8} bytes  {' '.join(tracks)}{extra}")
EOF
}

# --- the long file of the Media Session's pause and resume test ---------------
# 60 s, so that playing with two pauses and two resumes stops long before its end;
# small and sparse (96x64 at 10 frames/s, mono 32 kb/s AAC) so that it stays quick
# to make and to read; no B-frames, so that every stream's times rise in delivery order.
make_long_60s() {
    ff -f lavfi -i "testsrc=size=96x64:rate=10:duration=60" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
        "${H264[@]}" -g 10 -bf 0 -c:a aac -b:a 32k -ac 1 -f matroska "$WORK/long.mkv"
    mkvm -o "$1" --language 0:eng --language 1:eng "$WORK/long.mkv"
}
check_long_60s() { CODECS="V_MPEG4/ISO/AVC A_AAC"; }
ENTRIES+=(long_60s.mkv)

# --- driver -------------------------------------------------------------------

build() {
    local name=$1 base=${1%.*} dst="$OUT/$1" status=kept
    if [ "$FORCE" = 1 ] || [ ! -s "$dst" ]; then
        local tmp="$WORK/out/$name"
        mkdir -p "$WORK/out"
        rm -f "$tmp"
        "make_$base" "$tmp"
        [ -s "$tmp" ] || die "$name: nothing written"
        mv -f "$tmp" "$dst"
        status=built
    fi
    CODECS= ATTACHMENTS=
    "check_$base" "$dst"
    if [ "$status" = built ] || [ ! -s "$dst.json" ] || [ "$dst" -nt "$dst.json" ]; then
        mkvmerge -J "$dst" >"$WORK/$name.json"
        mv -f "$WORK/$name.json" "$dst.json"
    fi
    if [ "$status" = built ] || [ ! -s "$dst.oracle.csv" ] || [ "$dst" -nt "$dst.oracle.csv" ] ||
        [ "$ORACLE" -nt "$dst.oracle.csv" ]; then
        python3 "$ORACLE" "$dst" --json "$dst.json" -o "$WORK/$name.oracle.csv"
        mv -f "$WORK/$name.oracle.csv" "$dst.oracle.csv"
    fi
    check_and_summarize "$name" "$dst" "$status"
}

for entry in $ONLY; do
    [[ " ${ENTRIES[*]} " == *" $entry "* ]] || die "ONLY: no entry named $entry"
done
for entry in "${ENTRIES[@]}"; do
    if [ -n "$ONLY" ] && [[ " $ONLY " != *" $entry "* ]]; then
        continue
    fi
    build "$entry"
done
