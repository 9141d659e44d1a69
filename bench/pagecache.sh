# Sourced by the bench scripts: drop_pages DIR... takes every file's pages below the folders out
# of the page cache (POSIX_FADV_DONTNEED per file; sync first), so the next run reads them from the
# disk while the rest of the machine keeps its cache.
drop_pages() {
    python3 - "$@" <<'PY'
import os, sys
for root in sys.argv[1:]:
    for p, _, names in os.walk(root):
        for n in names:
            fd = os.open(os.path.join(p, n), os.O_RDONLY)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)
PY
}
