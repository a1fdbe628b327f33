#!/usr/bin/env python3
"""scripts/check-layers.py against small trees of one include each: the wrong-way ones
must fail it and the allowed ones pass, so the check cannot quietly pass everything.

    python3 tests/layers/check_layers_test.py SCRIPT
"""
import pathlib
import subprocess
import sys
import tempfile

# (file, its include line, True when the check must refuse it)
CASES = [
    ("engine/cut.cpp", '#include "cli/options.h"', True),
    ("engine/cut.cpp", "#include <QString>", True),
    ("text/text_conversions.cpp", '#include "engine/cut.h"', True),
    ("platform/core/conversions.cpp", '#include "platform/forms.h"', True),
    ("ui/lang/form_lang.cpp", '#include "platform/media/media_player.h"', True),
    ("ui/main/form1.cpp", '#include "ui/graph/graph_window.h"', True),
    ("platform/forms.cpp", "#include <SDL.h>", True),
    ("cli/main.cpp", '#include "ui/main/core/text_conversions.h"', True),
    ("cli/main.cpp", '#include "engine/cut.h"', False),
    ("cli/main.cpp", '#include "text/text_conversions.h"', False),
    ("ui/graph/graph_window.cpp", '#include "ui/main/form1.h"', False),
    ("app/startup.cpp", '#include "platform/chart/chart.h"', False),
    ("platform/media/media_player.cpp", "#include <sndfile.h>", False),
    ("engine/cut.cpp", "#include <vector>", False),
    ("tests/ui/main_window_test.cpp", '#include "cli/options.h"', False),
]


def main():
    script = sys.argv[1]
    failures = 0
    for path, line, refused in CASES:
        with tempfile.TemporaryDirectory() as root:
            source = pathlib.Path(root) / path
            source.parent.mkdir(parents=True)
            source.write_text(line + "\n")
            result = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
            if (result.returncode != 0) != refused:
                failures += 1
                print(f"FAIL: {path} with {line}: exit {result.returncode}, "
                      f"expected {'a refusal' if refused else 'a pass'}\n{result.stdout}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
