-- Wireshark dissector of the head-board protocol: the PC's requests and the
-- boards' replies over UDP. Load it with
--   wireshark -X lua_script:orvane_headboard.lua capture.pcap
-- or copy it into the personal plugins folder. Traffic is found on the board
-- ports of the preference (default 8000), and elsewhere by its shape: a request
-- starts with the frame marker 0x0E and a known command code and has that
-- command's length.

local proto = Proto("orvhb", "Orvane head-board protocol")

local commands = {
    [0x01] = "Connect", [0x02] = "FirmwareConfig", [0x03] = "RealTimeCalibration",
    [0x04] = "QueryStatus", [0x05] = "Spit", [0x06] = "StopSpit", [0x07] = "DataModel",
    [0x08] = "StartData", [0x09] = "TransmissionData", [0x0A] = "BlackLabelConfig",
    [0x10] = "EndData", [0x11] = "StartPrint", [0x12] = "PausePrint", [0x13] = "ResumePrint",
    [0x14] = "StopPrint", [0x15] = "AbortPrint", [0xA8] = "ReadBoardLog", [0xA9] = "PdEnableSignal",
}
-- Datagram length of each request (TransmissionData: 32 header bytes and its data).
local request_length = {
    [0x01] = 1024, [0x02] = 2048, [0x03] = 2048, [0x04] = 1024, [0x05] = 1024, [0x06] = 1024,
    [0x07] = 2048, [0x08] = 27, [0x0A] = 2048, [0x10] = 1024, [0x11] = 2048, [0x12] = 1024,
    [0x13] = 1024, [0x14] = 1024, [0x15] = 1024, [0xA8] = 1024, [0xA9] = 3,
}
local error_codes = {
    [0] = "no error",
    [1004] = "RunOutOfData_StopPrint", [1006] = "BlackLabelCompensationReachedMaxNumError",
    [1007] = "EEyeBufferReachedMaxNumError", [1008] = "UDPOffLineTimeOut_StopPrint",
    [1009] = "ImageIDReceivedInvalid", [1011] = "ImageDataChecksumInvalid_FPGA",
    [1012] = "ImageDataChecksumInvalid_ARM", [1013] = "PowerDownDetected", [9001] = "UDP_DISCONNECTED",
}
local fault = { [0] = "ok", [1] = "fault" }

local F = ProtoField
local f = {
    direction = F.string("orvhb.direction", "Direction"),
    marker = F.uint8("orvhb.marker", "Frame marker", base.HEX),
    cmd = F.uint8("orvhb.cmd", "Command", base.HEX, commands),
    -- requests
    local_port = F.uint16("orvhb.connect.local_port", "PC UDP port"),
    opto1 = F.uint8("orvhb.cfg.optocoupler1", "Optocoupler 1"),
    opto2 = F.uint8("orvhb.cfg.optocoupler2", "Optocoupler 2"),
    heater = F.uint8("orvhb.cfg.heater_enable", "Heater enable"),
    opto4 = F.uint8("orvhb.cfg.optocoupler4", "Optocoupler 4"),
    page_start_signal = F.uint8("orvhb.cfg.page_start_signal", "Page start signal"),
    encoder_res = F.uint16("orvhb.cfg.encoder_resolution", "Encoder resolution (nm)"),
    bank_voltage_cfg = F.uint8("orvhb.cfg.bank_voltage", "drive voltage (0.1 V)"),
    heater_temp = F.uint16("orvhb.cfg.heater_temperature", "Heater temperature (0.1 C)"),
    tkling = F.uint8("orvhb.cfg.tkling", "Tkling"),
    print_type = F.uint8("orvhb.cfg.print_type", "Print type"),
    eye_distance = F.int32("orvhb.cfg.eye_distance", "Electric-eye distance (pulses)"),
    print_interval = F.int32("orvhb.cfg.print_interval", "Print interval (pulses)"),
    trigger_interval = F.int32("orvhb.cfg.trigger_interval", "Trigger interval (pulses)"),
    bank_mask = F.uint8("orvhb.cfg.bank_disabled_mask", "Bank-disabled mask", base.HEX),
    pulse_count = F.uint8("orvhb.cfg.pulse_records", "Pulse records"),
    pulse = F.bytes("orvhb.cfg.pulse", "Pulse record"),
    pulse_format = F.uint8("orvhb.pulse.voltage_format", "Voltage format"),
    pulse_fall = F.float("orvhb.pulse.fall_time", "Fall time"),
    pulse_low_scale = F.float("orvhb.pulse.low_voltage_scaling", "Low voltage scaling"),
    pulse_low_width = F.float("orvhb.pulse.low_voltage_width", "Low voltage pulse width"),
    pulse_rise = F.float("orvhb.pulse.rise_time", "Rise time"),
    pulse_high_scale = F.float("orvhb.pulse.high_voltage_scaling", "High voltage scaling"),
    pulse_wait = F.float("orvhb.pulse.wait_interval", "Pulse wait interval"),
    pulse_waveform = F.uint8("orvhb.pulse.waveform", "Board waveform index"),
    heater_deg = F.uint16("orvhb.cal.heater_temperature", "Heater temperature (C)"),
    encoder_hz = F.int32("orvhb.cal.internal_encoder_hz", "Internal encoder frequency (Hz)"),
    row_offset = F.int32("orvhb.row_offset", "offset (nm)"),
    datamodel_const = F.uint16("orvhb.datamodel.constant", "Constant (200)"),
    invert = F.uint8("orvhb.datamodel.invert_direction", "X invert direction"),
    spit_hz = F.int32("orvhb.spit.frequency", "Spit frequency (Hz)"),
    spit_drops = F.int32("orvhb.spit.drops", "Spit drops"),
    label = F.uint32("orvhb.label", "Page label"),
    packets = F.uint16("orvhb.start.packets", "Packets"),
    bpp = F.uint8("orvhb.start.bits_per_pixel", "Bits per pixel"),
    xdpi = F.int32("orvhb.xdpi", "X resolution (dpi)"),
    lines = F.int32("orvhb.start.lines", "Lines"),
    fire_pos = F.int32("orvhb.start.fire_position", "Image start fire position (nm)"),
    forward = F.uint8("orvhb.start.forward_pass", "Forward pass"),
    eye_delay = F.int32("orvhb.start.eye_delay", "Electric-eye delay (pulses)"),
    packet = F.uint16("orvhb.packet", "Packet number"),
    checksum = F.uint32("orvhb.data.checksum", "Packet checksum", base.HEX),
    checksum_status = F.string("orvhb.data.checksum_status", "Packet checksum status"),
    data_len = F.uint32("orvhb.data.length", "Data bytes"),
    data = F.bytes("orvhb.data", "Data"),
    bl_use = F.uint8("orvhb.blacklabel.use", "Black-label compensation"),
    bl_max = F.uint16("orvhb.blacklabel.max", "Black-label compensation max"),
    bl_dist = F.int32("orvhb.blacklabel.distance_um", "Black-label compensation distance (um)"),
    bl_decel = F.int32("orvhb.blacklabel.decelerate_jobs", "Decelerate job number"),
    bl_first = F.uint8("orvhb.blacklabel.first_output_mode", "First output signal mode"),
    end_marker = F.uint8("orvhb.end.checksum_marker", "Row checksums present", base.HEX),
    row_checksum = F.uint32("orvhb.end.row_checksum", "checksum", base.HEX),
    startprint_one = F.uint32("orvhb.startprint.constant", "Constant (1)"),
    startprint_mark = F.uint8("orvhb.startprint.marker", "Constant (0x33)", base.HEX),
    shaking = F.int32("orvhb.startprint.encoder_shaking", "Encoder shaking value"),
    page_bpp = F.uint8("orvhb.startprint.bits_per_pixel", "Page bits per pixel"),
    pd_enable = F.uint8("orvhb.pd_enable", "PD enable signal"),
    -- replies
    label_echo = F.uint32("orvhb.reply.label", "Page label echo"),
    packet_echo = F.uint16("orvhb.reply.packet", "Packet number echo"),
    firmware = F.uint16("orvhb.reply.firmware", "Firmware version"),
    chk_adc = F.uint8("orvhb.reply.selfcheck.adc", "ADC self check", base.DEC, fault),
    chk_flash = F.uint8("orvhb.reply.selfcheck.flash", "Flash self check", base.DEC, fault),
    chk_ddr = F.uint8("orvhb.reply.selfcheck.ddr", "DDR self check", base.DEC, fault),
    chk_config = F.uint8("orvhb.reply.selfcheck.config", "Head configuration file check", base.DEC, fault),
    chk_head = F.uint8("orvhb.reply.selfcheck.head", "Head connection", base.DEC, fault),
    head_sn = F.string("orvhb.reply.head_sn", "Print head serial number"),
    temp_ad = F.uint16("orvhb.reply.temperature_ad", "Temperature from AD"),
    temp_volt_ad = F.uint16("orvhb.reply.temperature_voltage_ad", "Temperature voltage from AD"),
    heat_bits = F.uint8("orvhb.reply.heat_enable_bits", "Heat enable bits", base.HEX),
    head_temp = F.float("orvhb.reply.head_temperature", "Head temperature (C)"),
    bank_mv = F.uint16("orvhb.reply.bank_voltage", "voltage (mV)"),
    printed = F.uint32("orvhb.reply.printed", "Pages printed"),
    busy = F.uint8("orvhb.reply.busy", "Busy"),
    run_speed = F.float("orvhb.reply.run_speed", "Run speed"),
    deficient = F.uint8("orvhb.reply.data_deficient", "Data deficient"),
    eye_count = F.int32("orvhb.reply.eye_count", "Electric-eye triggers"),
    encoder_count = F.int32("orvhb.reply.encoder_count", "Encoder count"),
    error_code = F.uint32("orvhb.reply.error_code", "Board error code", base.DEC, error_codes),
    black_labels = F.uint32("orvhb.reply.black_labels", "Black labels"),
    board_sn = F.string("orvhb.reply.board_sn", "Board serial number"),
    flags = F.uint16("orvhb.reply.flags", "Board flags", base.HEX),
    log_pending = F.bool("orvhb.reply.log_pending", "Board log to fetch"),
    power_down = F.uint8("orvhb.reply.power_down", "Power down detected"),
    printed_at_power_down = F.int32("orvhb.reply.printed_at_power_down", "Printed at last power down"),
    eye_idle = F.int32("orvhb.reply.eye_idle", "Eye triggers paused or not printing"),
    chip_temp = F.float("orvhb.reply.chip_temperature", "Chip temperature (C)"),
    log_length = F.uint32("orvhb.log.length", "Log text length"),
    log_text = F.string("orvhb.log.text", "Log text"),
    short_frame = F.bytes("orvhb.fault_frame", "Short fault frame"),
}
local list = {}
for _, field in pairs(f) do list[#list + 1] = field end
proto.fields = list

local ex_short = ProtoExpert.new("orvhb.short", "Datagram shorter than its command's layout", expert.group.MALFORMED, expert.severity.ERROR)
local ex_checksum = ProtoExpert.new("orvhb.checksum_bad", "Packet checksum does not match its data", expert.group.CHECKSUM, expert.severity.ERROR)
local ex_error = ProtoExpert.new("orvhb.board_error", "Board reports an error code", expert.group.RESPONSE_CODE, expert.severity.WARN)
proto.experts = { ex_short, ex_checksum, ex_error }

proto.prefs.ports = Pref.range("Board UDP ports", "8000", "The boards' RemotePort values", 65535)

-- Board endpoints seen by the shape of a request, for the replies that follow.
local boards = {}
local function endpoint(address, port) return tostring(address) .. ":" .. tostring(port) end

local function in_ports(port)
    local range = proto.prefs.ports
    if range == nil then return false end
    for part in tostring(range):gmatch("[^,]+") do
        local low, high = part:match("^%s*(%d+)%s*-%s*(%d+)%s*$")
        if low then
            if port >= tonumber(low) and port <= tonumber(high) then return true end
        elseif tonumber(part) == port then
            return true
        end
    end
    return false
end

local function be(tvb, offset, size) return tvb(offset, size) end

local function dissect_config(tvb, tree)
    tree:add(f.opto1, be(tvb, 2, 1)); tree:add(f.opto2, be(tvb, 3, 1)); tree:add(f.heater, be(tvb, 4, 1))
    tree:add(f.opto4, be(tvb, 5, 1)); tree:add(f.page_start_signal, be(tvb, 6, 1))
    tree:add(f.encoder_res, be(tvb, 7, 2))
    for bank = 0, 3 do tree:add(f.bank_voltage_cfg, be(tvb, 9 + bank, 1)):prepend_text("Bank " .. bank .. " ") end
    tree:add(f.heater_temp, be(tvb, 13, 2)); tree:add(f.tkling, be(tvb, 15, 1)); tree:add(f.print_type, be(tvb, 16, 1))
    tree:add(f.eye_distance, be(tvb, 17, 4)); tree:add(f.print_interval, be(tvb, 21, 4))
    tree:add(f.trigger_interval, be(tvb, 25, 4)); tree:add(f.bank_mask, be(tvb, 29, 1))
    local count = tvb(30, 1):uint()
    tree:add(f.pulse_count, be(tvb, 30, 1))
    for i = 0, math.min(count, 32) - 1 do
        local at = 32 + 34 * i
        local sub = tree:add(f.pulse, tvb(at, 34)):set_text("Pulse record " .. i)
        sub:add(f.pulse_format, tvb(at, 1))
        sub:add_le(f.pulse_fall, tvb(at + 1, 4)); sub:add_le(f.pulse_low_scale, tvb(at + 5, 4))
        sub:add_le(f.pulse_low_width, tvb(at + 9, 4)); sub:add_le(f.pulse_rise, tvb(at + 13, 4))
        sub:add_le(f.pulse_high_scale, tvb(at + 17, 4)); sub:add_le(f.pulse_wait, tvb(at + 21, 4))
        sub:add(f.pulse_waveform, tvb(at + 33, 1))
    end
end

local function dissect_request(tvb, pinfo, tree, code)
    local length = tvb:len()
    local info = commands[code] or string.format("0x%02X", code)
    local need = request_length[code] or 32
    if length < need then
        tree:add_proto_expert_info(ex_short)
        return info
    end
    if code == 0x01 then
        tree:add(f.local_port, tvb(2, 2))
    elseif code == 0x02 then
        dissect_config(tvb, tree)
    elseif code == 0x03 then
        for bank = 0, 3 do tree:add(f.bank_voltage_cfg, tvb(2 + bank, 1)):prepend_text("Bank " .. bank .. " ") end
        tree:add(f.heater_deg, tvb(6, 2)); tree:add(f.eye_distance, tvb(8, 4)); tree:add(f.encoder_hz, tvb(12, 4))
        tree:add(f.print_interval, tvb(16, 4)); tree:add(f.trigger_interval, tvb(20, 4))
        tree:add(f.print_type, tvb(24, 1)); tree:add(f.bank_mask, tvb(25, 1))
        for row = 0, 3 do tree:add(f.row_offset, tvb(26 + 4 * row, 4)):prepend_text("Row " .. (row + 1) .. " ") end
        tree:add(f.opto1, tvb(42, 1))
    elseif code == 0x05 then
        tree:add(f.spit_hz, tvb(2, 4)); tree:add(f.spit_drops, tvb(6, 4))
        info = info .. string.format(" %d Hz, %d drops", tvb(2, 4):int(), tvb(6, 4):int())
    elseif code == 0x07 then
        tree:add(f.datamodel_const, tvb(2, 2))
        for row = 0, 3 do tree:add(f.row_offset, tvb(4 + 4 * row, 4)):prepend_text("Row " .. (row + 1) .. " ") end
        tree:add(f.invert, tvb(21, 1))
    elseif code == 0x08 then
        tree:add(f.label, tvb(2, 4)); tree:add(f.packets, tvb(6, 2)); tree:add(f.bpp, tvb(9, 1))
        tree:add(f.xdpi, tvb(10, 4)); tree:add(f.lines, tvb(14, 4)); tree:add(f.fire_pos, tvb(18, 4))
        tree:add(f.forward, tvb(22, 1)); tree:add(f.eye_delay, tvb(23, 4))
        info = info .. string.format(" page %d, %d packets, %d lines", tvb(2, 4):uint(), tvb(6, 2):uint(), tvb(14, 4):int())
    elseif code == 0x09 then
        local n = length - 32
        local sum = 0
        local bytes = tvb:bytes(32, n)
        for i = 0, n - 1 do sum = sum + bytes:get_index(i) end
        sum = sum % 4294967296
        local given = tvb(5, 4):uint()
        tree:add(f.packet, tvb(2, 2)); tree:add(f.label, tvb(10, 4))
        local item = tree:add(f.checksum, tvb(5, 4))
        local good = sum == given
        tree:add(f.checksum_status, good and "good" or "bad"):set_generated()
        if not good then
            item:append_text(string.format(" [incorrect, should be 0x%08X]", sum))
            item:add_proto_expert_info(ex_checksum)
        end
        tree:add(f.data_len, n):set_generated()
        if n > 0 then tree:add(f.data, tvb(32, n)) end
        info = info .. string.format(" page %d, packet %d, %d bytes%s", tvb(10, 4):uint(), tvb(2, 2):uint(), n,
            good and "" or " [bad checksum]")
    elseif code == 0x0A then
        tree:add(f.bl_use, tvb(2, 1)); tree:add(f.bl_max, tvb(3, 2)); tree:add(f.bl_dist, tvb(5, 4))
        tree:add(f.bl_decel, tvb(18, 4)); tree:add(f.bl_first, tvb(22, 1))
    elseif code == 0x10 then
        tree:add(f.label, tvb(2, 4)); tree:add(f.end_marker, tvb(6, 1))
        for row = 0, 3 do
            tree:add(f.row_checksum, tvb(7 + 4 * row, 4)):prepend_text("Row " .. string.char(65 + row) .. " ")
        end
        info = info .. string.format(" page %d", tvb(2, 4):uint())
    elseif code == 0x11 then
        tree:add(f.startprint_one, tvb(2, 4)); tree:add(f.shaking, tvb(11, 4))
        tree:add(f.startprint_mark, tvb(16, 1)); tree:add(f.page_bpp, tvb(17, 1)); tree:add(f.xdpi, tvb(18, 4))
    elseif code == 0xA9 then
        tree:add(f.pd_enable, tvb(2, 1))
    end
    return info
end

local function tenths(tvb, offset) return tvb(offset, 2):uint() / 10.0 end

local function dissect_reply(tvb, pinfo, tree, code)
    local length = tvb:len()
    local info = (commands[code] or string.format("0x%02X", code)) .. " reply"
    if code == 0xA8 and length >= 6 then
        local n = math.min(tvb(2, 4):uint(), length - 6)
        tree:add(f.log_length, tvb(2, 4))
        if n > 0 then tree:add(f.log_text, tvb(6, n)) end
        return info
    end
    if length <= 8 then
        tree:add(f.short_frame, tvb())
        return info .. " (short fault frame)"
    end
    if length < 381 then
        tree:add_proto_expert_info(ex_short)
        return info
    end
    tree:add(f.label_echo, tvb(2, 4)); tree:add(f.packet_echo, tvb(6, 2)); tree:add(f.firmware, tvb(8, 2))
    tree:add(f.chk_adc, tvb(26, 1)); tree:add(f.chk_flash, tvb(27, 1)); tree:add(f.chk_ddr, tvb(28, 1))
    tree:add(f.chk_config, tvb(29, 1)); tree:add(f.chk_head, tvb(30, 1))
    tree:add(f.head_sn, tvb(39, 12))
    tree:add(f.temp_ad, tvb(61, 2)); tree:add(f.temp_volt_ad, tvb(63, 2)); tree:add(f.heat_bits, tvb(65, 1))
    tree:add(f.head_temp, tvb(83, 2), tenths(tvb, 83))
    for bank = 0, 3 do tree:add(f.bank_mv, tvb(93 + 2 * bank, 2)):prepend_text("Bank " .. bank .. " ") end
    tree:add(f.printed, tvb(101, 4)); tree:add(f.busy, tvb(109, 1))
    tree:add(f.run_speed, tvb(110, 4), tvb(110, 4):uint() / 10.0)
    tree:add(f.deficient, tvb(114, 1))
    tree:add(f.eye_count, tvb(152, 4)); tree:add(f.encoder_count, tvb(156, 4))
    local error_item = tree:add(f.error_code, tvb(160, 4))
    local error_code = tvb(160, 4):uint()
    if error_code ~= 0 then error_item:add_proto_expert_info(ex_error) end
    tree:add(f.black_labels, tvb(168, 4)); tree:add(f.board_sn, tvb(238, 32))
    tree:add(f.flags, tvb(304, 2))
    tree:add(f.log_pending, tvb(304, 2), bit.band(tvb(304, 2):uint(), 0x20) ~= 0)
    tree:add(f.power_down, tvb(306, 1)); tree:add(f.printed_at_power_down, tvb(307, 4))
    tree:add(f.eye_idle, tvb(311, 4))
    tree:add(f.chip_temp, tvb(379, 2), tenths(tvb, 379))
    if code == 0x08 or code == 0x10 then info = info .. string.format(" page %d", tvb(2, 4):uint()) end
    if code == 0x09 then info = info .. string.format(" packet %d", tvb(6, 2):uint()) end
    if tvb(109, 1):uint() ~= 0 then info = info .. " [busy]" end
    if error_code ~= 0 then info = info .. string.format(" [error %d]", error_code) end
    return info
end

local function is_request_shape(tvb)
    local length = tvb:len()
    if length < 2 or tvb(0, 1):uint() ~= 0x0E then return false end
    local code = tvb(1, 1):uint()
    if commands[code] == nil then return false end
    if code == 0x09 then return length >= 32 and length ~= 381 end
    return length == request_length[code]
end

function proto.dissector(tvb, pinfo, tree)
    if tvb:len() < 2 then return 0 end
    local code = tvb(1, 1):uint()
    local to_board = in_ports(pinfo.dst_port) or boards[endpoint(pinfo.dst, pinfo.dst_port)] ~= nil
    local from_board = in_ports(pinfo.src_port) or boards[endpoint(pinfo.src, pinfo.src_port)] ~= nil
    local request = to_board and not from_board
    if to_board == from_board then request = is_request_shape(tvb) end
    pinfo.cols.protocol = "ORVHB"
    local subtree = tree:add(proto, tvb())
    subtree:add(f.direction, request and "request" or "reply"):set_generated()
    subtree:add(f.marker, tvb(0, 1))
    subtree:add(f.cmd, tvb(1, 1))
    local info
    if request then info = dissect_request(tvb, pinfo, subtree, code)
    else info = dissect_reply(tvb, pinfo, subtree, code) end
    pinfo.cols.info = info
    subtree:append_text(", " .. info)
    return tvb:len()
end

local function heuristic(tvb, pinfo, tree)
    local code = tvb:len() >= 2 and tvb(1, 1):uint() or nil
    if is_request_shape(tvb) then
        boards[endpoint(pinfo.dst, pinfo.dst_port)] = true
    elseif not (boards[endpoint(pinfo.src, pinfo.src_port)] and code and commands[code]) then
        return false
    end
    proto.dissector(tvb, pinfo, tree)
    return true
end

function proto.init()
    boards = {}
end

local udp_port = DissectorTable.get("udp.port")
local registered = {}
function proto.prefs_changed()
    for _, port in ipairs(registered) do udp_port:remove(port, proto) end
    registered = {}
    for part in tostring(proto.prefs.ports):gmatch("[^,]+") do
        local low, high = part:match("^%s*(%d+)%s*-%s*(%d+)%s*$")
        low = tonumber(low or part); high = tonumber(high or part)
        if low and high and high - low < 1000 then
            for port = low, high do udp_port:add(port, proto); registered[#registered + 1] = port end
        end
    end
end
udp_port:add(8000, proto)
registered = { 8000 }
proto:register_heuristic("udp", heuristic)
