// File names as the Linux backend decodes and encodes them: every byte string comes back exact,
// and two different byte strings never share a decoded name.
#include "FuzzSupport.h"

#ifndef Q_OS_WIN
#include "fs/posix/PosixPath.h"
#endif

QUILL_FUZZ_INIT((void)0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifndef Q_OS_WIN
    const QByteArray raw = FuzzSupport::bytes(data, size);
    const QString name = posixpath::decode(raw.constData(), size_t(raw.size()));
    QByteArray back;
    FuzzSupport::require(posixpath::encode(name, &back) && back == raw, "names round-trip");
    // Encoding any text never yields bytes that decode to a different text.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    QByteArray encoded;
    if (posixpath::encode(text, &encoded))
        FuzzSupport::require(posixpath::decode(encoded.constData(), size_t(encoded.size())) == text,
                             "encoded texts decode to themselves");
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
    return 0;
}
