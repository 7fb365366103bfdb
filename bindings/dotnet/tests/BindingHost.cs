// A host of the C# binding: one job through the wrapper, run in a deployment folder whose
// boards the test emulates. Prints what it saw; any failure ends it with an exception.
using System;
using System.IO;
using System.Threading;
using Orvane.PrintPort;

static class BindingHost
{
    static void Expect(bool condition, string what)
    {
        if (!condition) throw new Exception("not so: " + what);
    }

    static void WaitFor(Func<bool> condition, string what)
    {
        // The limit only keeps a broken run from hanging.
        for (int waited = 0; !condition(); waited += 10)
        {
            if (waited > 60000) throw new Exception("gave up waiting for " + what);
            Thread.Sleep(10);
        }
    }

    static int Main(string[] args)
    {
        int pages = int.Parse(args[0]);
        int callbacks = 0, boards = 0;
        PrintUnit.SetBoardErrorCodeCallback(codes => { boards = codes.Length; Interlocked.Increment(ref callbacks); });
        GC.Collect();  // the wrapper holds the delegate: collecting now must not free what the library calls
        GC.WaitForPendingFinalizers();

        using (var unit = PrintUnit.Open(3))
        {
            int heads = unit.HeadCount;
            Console.WriteLine("heads " + heads);
            Expect(unit.GeneralParam().Contains("<EncoderResolution"), "the general document");
            Expect(unit.PrintHeadParam("Head1").Contains("Name=\"Head1\""), "the head document");
            // A path of Chinese characters reaches the library's file calls as GBK.
            unit.SetPrintHeadWaveForm(0, Path.Combine("波形", "喷头.dat"));
            try
            {
                unit.PrintHeadParam("Head9");
                Expect(false, "Head9 is refused");
            }
            catch (PrintPortException e)
            {
                Console.WriteLine(e.Function + " " + e.Code);
            }

            const int bytesPerLine = 4, width = 32;
            int lines = 384 * heads;
            unit.StartJob(600);
            for (int n = 1; n <= pages; ++n)
            {
                var image = new byte[bytesPerLine * lines];
                for (int i = 0; i < image.Length; ++i) image[i] = (byte)(n * 7 + i);
                unit.WritePrtDataPerImage(image, bytesPerLine, width, lines, 1);
            }
            WaitFor(() => unit.PrintedLabel(-1) == pages, "the pages to print");
            unit.EndJob();
            WaitFor(() => Volatile.Read(ref callbacks) > 0, "a board error code callback");
            Console.WriteLine("printed " + unit.PrintedLabel(-1));
            Console.WriteLine("callback boards " + boards);
            Console.WriteLine("error codes " + string.Join(",", unit.BoardErrorCodes()));
        }
        Console.WriteLine("after release " + NativeMethods.GetPrintHeadCount());
        return 0;
    }
}
