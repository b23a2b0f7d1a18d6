"""The start dialog's progress bar under Wine: it moves within one large entry, the caption
shows the percentage meanwhile, and the bar ends at its end.

Run by wine_test.py, which imports this module; alone: python3 wine_test.py 64 EXE -k Progress
"""
import re

from wine_test import CAPTION, WineCase, damaged_archive, exit_code, lines, long_archive

__all__ = ['ProgressBarTest']

BAR_END = 1000
PERCENT_CAPTION = re.compile(r'(\d+)% - ' + re.escape(CAPTION) + '$')


def bars(output):
    """(position, low, high) of each of the driver's 'bar' lines; None where there was no bar."""
    return [None if line == 'none' else tuple(int(value) for value in line.split())
            for line in lines(output, 'bar')]


class ProgressBarTest(WineCase):
    def test_bar_moves_within_one_large_entry(self):
        # Half a gigabyte of zeros in a single deflated entry: the bar can only move inside it.
        out = self.run_sfx(long_archive(), ['wait', CAPTION, 'bar', 'click', '1',
                                            'barmove', 'text', '0', 'barmove', 'text', '0', 'exit'])
        before, first, second = bars(out)
        self.assertTrue(before and first and second, out)
        self.assertEqual(before[0], 0)
        self.assertEqual(first[1:], (0, BAR_END))
        self.assertTrue(0 < first[0] < second[0] < BAR_END, out)
        percents = [PERCENT_CAPTION.match(caption) for caption in lines(out, 'text 0')]
        self.assertTrue(any(percents), out)
        for match in filter(None, percents):
            self.assertLessEqual(int(match.group(1)), 100)
        self.assertEqual(exit_code(out), 0)
        self.assertEqual((self.work / 'cwd' / 'big.bin').stat().st_size, 512 << 20)

    def test_bar_ends_at_its_end_and_the_caption_comes_back(self):
        # A run with errors keeps the dialog open, to be read after the run.
        out = self.run_sfx(damaged_archive(), ['wait', CAPTION, 'click', '1', 'msgbox',
                                               'bar', 'text', '0', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'bar'), ['%d 0 %d' % (BAR_END, BAR_END)])
        self.assertEqual(lines(out, 'text 0'), [CAPTION])
        self.assertEqual(exit_code(out), 1)
